/*
 * Finds and loads the codec library, then wraps message exchanges with its driver procedure in
 * methods that check the answers. A CodecLibrary brackets its whole life with driver-wide
 * messages, and each CodecInstance keeps a reference to it, so the library has to outlive its
 * instances. A successful Begin method stores the formats and headers that the later frame calls
 * hand back to the codec, so it must come before them. The End methods do nothing when no sequence
 * is open.
 */
#include "tools/vexa/codec_host.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tools/vexa/arguments.h"

namespace {

// readlink does not terminate its result, so one byte of the buffer is kept back for the zero.
// "/usr/bin/vexa" becomes "/usr/bin"; an unreadable link gives an empty string, which callers take
// as folder unknown.
std::string ExecutableFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    path[n] = 0;
    char* slash = strrchr(path, '/');
    if (!slash) return std::string();
    *slash = 0;
    return path;
}

bool IsFile(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// Where the library is looked for, in order: the environment's choice; the
// build next to this vexa when it runs from its build folder; the installed
// library folder beside the program's folder; the build; the loader's own
// search path.
std::vector<std::string> LibraryCandidates() {
    const char* chosen = getenv("VEXA_CODEC_LIBRARY");
    // The environment's choice is returned as the sole candidate, so when it fails to load, no
    // other library quietly takes its place. An empty variable counts as unset.
    if (chosen && *chosen) return {chosen};
    std::vector<std::string> candidates;
    std::string folder = ExecutableFolder();
    char real[PATH_MAX];
    // /proc/self/exe is already free of symbolic links. The build folder has to be resolved the
    // same way, or the string comparison would miss a build reached through a link.
    bool inBuild = !folder.empty() && realpath(VEXA_BUILD_FOLDER, real) && folder == real;
    if (inBuild) candidates.push_back(VEXA_DEFAULT_LIBRARY);
    if (!folder.empty()) candidates.push_back(folder + "/" + VEXA_INSTALLED_LIBRARY);
    if (!inBuild) candidates.push_back(VEXA_DEFAULT_LIBRARY);
    candidates.push_back(VEXA_LIBRARY_SONAME);
    return candidates;
}

}  // namespace

CodecLibrary::CodecLibrary() {
    std::vector<std::string> candidates = LibraryCandidates();
    std::string lastError;
    for (size_t i = 0; i < candidates.size() && !handle_; ++i) {
        const std::string& c = candidates[i];
        // A path that does not exist is not worth a loader message, unless it
        // is the only one (the environment's choice) or a bare name.
        bool bare = c.find('/') == std::string::npos;
        if (!bare && candidates.size() > 1 && !IsFile(c)) continue;
        // RTLD_NOW binds all functions at load time, so a library with an unresolved symbol fails
        // here, where the next candidate can still be tried, and not in the middle of a run.
        handle_ = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_)
            path_ = c;
        else
            lastError = dlerror();
    }
    if (!handle_) Fail("cannot load the codec library: %s (set VEXA_CODEC_LIBRARY to its path)", lastError.c_str());
    proc_ = (VEXA_DRIVER_PROC)dlsym(handle_, "DriverProc");
    if (!proc_) {
        // The destructor does not run for a constructor that throws, so the handle is closed here
        // by hand.
        dlclose(handle_);
        Fail("%s is not a codec library: it has no DriverProc", path_.c_str());
    }
    // These two entries are optional: a failed lookup leaves a null pointer and loading goes on.
    attachFrontEnd_ = (VEXA_ATTACH_DIALOG_FRONT_END_PROC)dlsym(handle_, "VexaAttachDialogFrontEnd");
    describeDialog_ = (VEXA_DESCRIBE_DIALOG_PROC)dlsym(handle_, "VexaDescribeDialog");
    // Id 0 addresses the driver as a whole, since no instance is open yet. The destructor undoes
    // these two steps in reverse order.
    Send(0, DRV_LOAD);
    Send(0, DRV_ENABLE);
}

CodecLibrary::~CodecLibrary() {
    Send(0, DRV_DISABLE);
    Send(0, DRV_FREE);
    // Unloading comes last because proc_ points into the library's code.
    dlclose(handle_);
}

CodecInstance::CodecInstance(const CodecLibrary& library, DWORD mode) : library_(library) {
    DWORD error = 0;
    id_ = OpenCodecInstance(library_.proc(), mode, &error);
    // Id 0 means the open failed. Throwing here also keeps the destructor from closing an instance
    // that never existed.
    if (id_ == 0) Fail("the codec refused to open (error %ld)", (long)error);
}

CodecInstance::~CodecInstance() {
    // Closing ends any sequence still running, as a host's close does.
    CloseCodecInstance(library_.proc(), id_);
}

std::string CodecInstance::Description() const {
    ICINFO info;
    memset(&info, 0, sizeof info);
    if (Send(ICM_GETINFO, (LPARAM)&info, sizeof info) != (LRESULT)sizeof info) return "(no codec information)";
    std::string text;
    // The description holds wide characters, and the cast is exact for ASCII. The bound of 128
    // ends the loop even when the array is full and has no terminator.
    for (int i = 0; i < 128 && info.szDescription[i]; ++i) text += (char)info.szDescription[i];
    char version[64];
    // The version packs two 16-bit halves: 0x00020005 prints as "version 2.5".
    snprintf(version, sizeof version, ", handler %s, version %u.%u", FourccText(info.fccHandler).c_str(),
             (unsigned)(info.dwVersion >> 16), (unsigned)(info.dwVersion & 0xFFFF));
    return text + version;
}

void CodecInstance::SetResolution(int code, int standard) const {
    // The record is two tag bytes, the code, a zero byte and the standard in four bytes. Code 0x20
    // with standard 2 is stored as 4D 43 20 00 02 00 00 00.
    uint8_t record[8] = {'M', 'C', (uint8_t)code, 0, 0, 0, 0, 0};
    uint32_t s = (uint32_t)standard;
    memcpy(record + 4, &s, 4);  // little-endian, as the record is stored
    LRESULT used = Send(ICM_SETSTATE, (LPARAM)record, sizeof record);
    if (used != (LRESULT)sizeof record) Fail("the codec did not take the resolution (ICM_SETSTATE answered %ld)", (long)used);
}

FORMAT_BLOCK CodecInstance::CompressFormat(const BITMAPINFOHEADER& input) const {
    FORMAT_BLOCK block;
    NEGOTIATION n = NegotiateCompressFormat(proc(), id_, input, &block);
    // A failed size request is told apart because its answer is printed as a number, while later
    // failures carry an error code that ErrorName can put into words.
    if (n.failed == STEP_COMPRESS_FORMAT_SIZE)
        Fail("the codec offers no compressed format for this input (ICM_COMPRESS_GET_FORMAT answered %ld)", (long)n.answer);
    if (!n.ok()) Fail("the codec could not fill its format block (%s)", ErrorName(n.answer));
    return block;
}

void CodecInstance::BeginCompress(const BITMAPINFOHEADER& input, const FORMAT_BLOCK& format) {
    uint32_t size = 0;
    NEGOTIATION n = BeginCompression(proc(), id_, input, format, &size);
    if (n.failed == STEP_COMPRESS_QUERY)
        Fail("the codec does not compress this input (ICM_COMPRESS_QUERY: %s)", ErrorName(n.answer));
    if (n.failed == STEP_COMPRESS_SIZE)
        Fail("the codec gave no frame buffer size (ICM_COMPRESS_GET_SIZE answered %ld)", (long)n.answer);
    if (!n.ok()) Fail("the codec could not begin compressing (%s)", ErrorName(n.answer));
    // State changes only after every step has succeeded, so after a failed begin EndCompress has
    // nothing to end.
    compressing_ = true;
    compressInput_ = input;
    compressFormat_ = format;
    compressBufferSize_ = size;
}

uint32_t CodecInstance::Compress(const uint8_t* pixels, long frameNumber, std::vector<uint8_t>& output) {
    // The buffer grows but never shrinks, so a caller can reuse it for all frames. Its size says
    // nothing about the frame: only the returned length does.
    if (output.size() < compressBufferSize_) output.resize(compressBufferSize_);
    // The codec writes the frame length into the output format, so each
    // frame gets a fresh copy of the stream's block.
    uint32_t length = 0;
    DWORD flags = 0;
    LRESULT result = CompressFrame(proc(), id_, compressFormat_, &compressScratch_, &compressInput_, pixels,
                                   frameNumber, output.data(), &length, &flags);
    if (result != ICERR_OK) Fail("the codec could not compress frame %ld (%s)", frameNumber, ErrorName(result));
    // The length comes from the codec and is checked before a caller relies on it. With a buffer
    // of 1000 bytes, 1000 passes, while 0 and 1001 fail.
    if (length == 0 || length > compressBufferSize_)
        Fail("the codec reported frame %ld as %u bytes, outside its buffer of %u", frameNumber, (unsigned)length,
             (unsigned)compressBufferSize_);
    if (!(flags & AVIIF_KEYFRAME)) Fail("the codec did not mark frame %ld as a key frame", frameNumber);
    return length;
}

void CodecInstance::EndCompress() {
    if (!compressing_) return;
    Send(ICM_COMPRESS_END);
    compressing_ = false;
}

BITMAPINFOHEADER CodecInstance::BeginDecompress(const FORMAT_BLOCK& format, const std::string& file,
                                                const std::string& why) {
    BITMAPINFOHEADER output;
    NEGOTIATION n = BeginDecompression(proc(), id_, format.data(), &output);
    // Fail throws, so no failing case runs on into the next, and the code after the switch is
    // reached by STEP_NONE alone.
    switch (n.failed) {
        case STEP_NONE: break;
        case STEP_DECOMPRESS_QUERY:
            // Separators appear only beside text that is present: "a.avi" and "biBitCount is 16"
            // give "a.avi: the codec does not ... (...): biBitCount is 16".
            Fail("%s%sthe codec does not decompress this stream format (%s)%s%s", file.c_str(), file.empty() ? "" : ": ",
                 ErrorName(n.answer), why.empty() ? "" : ": ", why.c_str());
        case STEP_OUTPUT_SIZE:
            Fail("the codec offers no output format (ICM_DECOMPRESS_GET_FORMAT answered %ld)", (long)n.answer);
        case STEP_OUTPUT_FORMAT: Fail("the codec could not fill its output format (%s)", ErrorName(n.answer));
        case STEP_OUTPUT_KIND:
            Fail("the codec offers an output this host does not take (%d-bit %s, %d x %d)", output.biBitCount,
                 FourccText(output.biCompression).c_str(), (int)output.biWidth, (int)output.biHeight);
        case STEP_OUTPUT_QUERY: Fail("the codec refuses its own output format (%s)", ErrorName(n.answer));
        default: Fail("the codec could not begin decompressing (%s)", ErrorName(n.answer));
    }
    decompressing_ = true;
    decompressFormat_ = format;
    decompressOutput_ = output;
    return output;
}

bool CodecInstance::BeginDecompressSamples(const FORMAT_BLOCK& format, int width, int height) {
    BITMAPINFOHEADER output;
    NEGOTIATION n = BeginDecompression(proc(), id_, format.data(), &output, HOST_FOURCC_UYVY);
    if (!n.ok() || output.biWidth != width || output.biHeight != height) {
        // With the wrong size the codec has already begun a sequence. It is ended here so that the
        // caller can begin another one on this instance.
        if (n.ok()) Send(ICM_DECOMPRESS_END);
        return false;
    }
    decompressing_ = true;
    decompressFormat_ = format;
    decompressOutput_ = output;
    return true;
}

// The codec's result is returned and not thrown, which leaves the caller to decide what a damaged
// frame becomes. The scratch block belongs to the instance, so threads must not share one.
LRESULT CodecInstance::Decompress(const uint8_t* frame, uint32_t length, uint8_t* pixels, VEXA_FRAME_VERDICT* verdict) {
    return DecompressFrame(proc(), id_, decompressFormat_, &decompressScratch_, frame, length, &decompressOutput_,
                           pixels, verdict);
}

void CodecInstance::EndDecompress() {
    if (!decompressing_) return;
    Send(ICM_DECOMPRESS_END);
    // Clearing the flag lets an instance end one sequence and begin another, as when decoding
    // switches from RGB to samples.
    decompressing_ = false;
}

TIMING_REPORT FindTimingReport(const std::vector<std::string>& lines, const std::string& title) {
    TIMING_REPORT report;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Newest lines come first, so the first match is the newest report.
        if (lines[i] != title) continue;
        // After the title, newest first: cycles, minimum, maximum, average.
        if (i + 4 >= lines.size()) break;
        // All four numbers are known to follow the title here. A title at index 6 of 10 lines has
        // only three after it and counts as not found; an older title further down would have even
        // fewer.
        report.title = title;
        report.lines.assign(lines.begin() + i, lines.begin() + i + 5);
        // Text after a number is ignored, and a line that does not start with one gives 0.
        report.cycles = strtol(lines[i + 1].c_str(), nullptr, 10);
        report.minimum = strtod(lines[i + 2].c_str(), nullptr);
        report.maximum = strtod(lines[i + 3].c_str(), nullptr);
        report.average = strtod(lines[i + 4].c_str(), nullptr);
        report.found = true;
        break;
    }
    return report;
}
