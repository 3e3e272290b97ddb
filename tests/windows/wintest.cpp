// A Video for Windows host for the codec, run under Wine. It finds the codec
// the way the compression manager installed it (the vidc.TQXn entry of
// Drivers32) and drives it through msvfw32 and avifil32 only.
//
//   vexa_wintest identity DLL        identity, state records, query forms,
//                                    and the DLL's resources as Windows
//                                    loads them
//   vexa_wintest frames IN OUT       compresses and decompresses the cases
//                                    of IN/cases.txt (pictures from
//                                    IN/inputs/), writing OUT/frames/
//   vexa_wintest avi FILE COUNT OUT  writes a short AVI file through avifil32
//                                    and reads its frames back into OUT
//   vexa_wintest hostile DLL         top-down bitmaps of every kind through
//                                    the compression manager; ids the codec
//                                    never gave or has closed, short open
//                                    records, INT_MIN heights and enlarged
//                                    output headers sent to the DLL's
//                                    DriverProc, every host buffer against
//                                    a guard page; the codec's frame verdict
//                                    through the compression manager
//   vexa_wintest dialogs             opens the configuration and information
//                                    dialogs through ICConfigure and ICAbout
//                                    and works their controls from a second
//                                    thread through the window system
//
// Each run prints a line per failed check and closes with
// "wintest NAME: N passed, N failed".
#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>

#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

// The codec's own record and message, as the codec declares them.
#include "decompress/frame_verdict.h"

namespace {

// mmioFOURCC puts the first letter in the lowest byte, so this is 0x6E585154, and the case of each
// letter counts. The same value serves as the handler when the codec is opened and as
// biCompression of the frames it makes.
const DWORD kTqxn = mmioFOURCC('T', 'Q', 'X', 'n');
// Relative to HKEY_CURRENT_USER, where ReadSetting looks. The tests read values here to see what
// the codec saved, without asking the codec itself.
const char kSettingsKey[] = "Software\\Vexa Technology\\Software M-JPEG Codec";

// Shared by every check of the process, including those made on the dialog helper threads. Finish
// turns them into the closing line and the exit status.
int g_Passed = 0;
int g_Failed = 0;

// The caller evaluates the message arguments even when the check passes, so they must be valid in
// both outcomes. A failed check is printed and counted, and the run goes on; code that depends on
// the checked result has to test it again itself.
void Check(bool ok, const char* format, ...) {
    if (ok) {
        ++g_Passed;
        return;
    }
    ++g_Failed;
    va_list args;
    va_start(args, format);
    printf("FAIL: ");
    vprintf(format, args);
    printf("\n");
    va_end(args);
}

// The return value becomes the exit status of the process: 0 when nothing failed, 1 otherwise. The
// flush matters for the watchdog, which ends the process straight after this call.
int Finish(const char* name) {
    printf("wintest %s: %d passed, %d failed\n", name, g_Passed, g_Failed);
    fflush(stdout);
    return g_Failed ? 1 : 0;
}

// Inside this namespace the name hides the Win32 function of the same name, as WriteFile below
// does. False means the file could not be opened, and then the vector keeps its old contents. A
// read that ends early still returns true with the bytes that arrived, so callers who need an
// exact length compare the size.
bool ReadFile(const std::string& path, std::vector<BYTE>* data) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    data->clear();
    BYTE buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data->insert(data->end(), buffer, buffer + n);
    fclose(f);
    return true;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    // fclose stands first in the expression so that the file is closed even after a short write.
    // Its own result counts too, because buffered bytes may reach the disk only here. Zero bytes
    // give an empty file and true.
    return fclose(f) == 0 && ok;
}

// Keeps the low byte of each character, which is enough to compare with plain ASCII names; 0x2014,
// for instance, would come out as 0x14. The text must be zero-terminated.
std::string Narrow(const WCHAR* text) {
    std::string s;
    while (*text) s += (char)*text++;
    return s;
}

// True only for a value that exists and is a REG_DWORD. A value of another type that fits into
// four bytes has already been copied to the caller's variable when false is returned, so the
// variable means nothing without the result.
bool ReadSetting(const char* name, DWORD* value) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // Goes in as the room available and comes back as the length stored. A longer value makes the
    // query fail instead of running past the DWORD.
    DWORD size = sizeof *value, type = 0;
    LONG r = RegQueryValueExA(key, name, nullptr, &type, (BYTE*)value, &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && type == REG_DWORD;
}

// Null when no driver answers for the handler, which callers have to test before using the result.
// A handle that was opened must be given back with ICClose.
HIC OpenCodec(UINT mode) { return ICOpen(ICTYPE_VIDEO, kTqxn, mode); }

// Builds the eight-byte record the codec takes: the letters MC, the resolution code, a zero, then
// the standard as a little-endian DWORD, 1 for NTSC and 2 for PAL. Code 0x66 with NTSC gives 4D 43
// 66 00 01 00 00 00. The codec answers with the length it accepted, 8, and with 0 when it refuses
// the record.
bool SetResolution(HIC hic, BYTE code, DWORD standard) {
    BYTE state[8] = {'M', 'C', code, 0, (BYTE)standard, 0, 0, 0};
    return ICSetState(hic, state, sizeof state) == 8;
}

// A negative height stays negative in the header, which marks a top-down bitmap, while the image
// size is computed from its magnitude. INT_MIN has no positive counterpart in an int, so the test
// that needs this height writes it into the finished header.
BITMAPINFOHEADER RgbFormat(int width, int height, int bitCount) {
    BITMAPINFOHEADER b;
    memset(&b, 0, sizeof b);
    b.biSize = sizeof b;
    b.biWidth = width;
    b.biHeight = height;
    b.biPlanes = 1;
    b.biBitCount = (WORD)bitCount;
    b.biCompression = BI_RGB;
    // Rows are padded to a multiple of four bytes. At 101 pixels of 24 bits a row has 303 bytes
    // and takes 304, so 37 rows need 11248 bytes.
    b.biSizeImage = (DWORD)(((width * bitCount / 8 + 3) & ~3) * (height < 0 ? -height : height));
    return b;
}

// The 28 names of the string table, which also name the header templates.
std::vector<std::string> ChoiceNames() {
    // The order of the loops is the order of the string ids: eight interlaced names for NTSC, the
    // same eight for PAL, then six progressive names for each standard. Index i belongs to id i +
    // 1, so id 16 is 1:1(PAL) and id 17 is 35:1p(NTSC).
    static const char* interlaced[] = {"15:1s", "4:1s", "2:1s", "20:1", "10:1", "3:1", "2:1", "1:1"};
    static const char* progressive[] = {"35:1p", "28:1p", "14:1p", "3:1p", "2:1p", "1:1p"};
    std::vector<std::string> names;
    for (const char* standard : {"(NTSC)", "(PAL)"})
        for (const char* n : interlaced) names.push_back(std::string(n) + standard);
    for (const char* standard : {"(NTSC)", "(PAL)"})
        for (const char* n : progressive) names.push_back(std::string(n) + standard);
    return names;
}

// ---------------------------------------------------------------------------
// identity

void CheckEnumeration() {
    bool found = false;
    // A small number in place of the handler makes ICInfo take it as an index into the installed
    // compressors. It answers FALSE past the last one, and the loop then ends with nothing found.
    for (int i = 0; !found; ++i) {
        ICINFO info;
        memset(&info, 0, sizeof info);
        info.dwSize = sizeof info;
        if (!ICInfo(ICTYPE_VIDEO, i, &info)) break;
        found = info.fccHandler == kTqxn;
    }
    Check(found, "ICInfo does not list vidc.TQXn");
}

void CheckInfo(HIC hic) {
    ICINFO info;
    // Zeroed first, so that a call that fills in nothing shows up as plain mismatches in the
    // checks below.
    memset(&info, 0, sizeof info);
    LRESULT got = ICGetInfo(hic, &info, sizeof info);
    Check(got == sizeof info, "ICGetInfo returned %ld", (long)got);
    Check(info.fccType == ICTYPE_VIDEO && info.fccHandler == kTqxn, "ICINFO type and handler");
    Check(info.dwFlags == 0, "ICINFO flags %lx", (unsigned long)info.dwFlags);
    // The driver version has 2 in its high word and 0 in its low word. The second number is the
    // version of the compression manager interface the codec was built for.
    Check(info.dwVersion == 0x00020000 && info.dwVersionICM == ICVERSION, "ICINFO versions");
    Check(Narrow(info.szName) == "Vexa AVI Codec", "ICINFO name \"%s\"", Narrow(info.szName).c_str());
    Check(Narrow(info.szDescription) == "Vexa AVI Codec 2.0d2", "ICINFO description \"%s\"",
          Narrow(info.szDescription).c_str());
    // The same quality that this program passes with its own ICCompress calls and AVI options.
    Check(ICGetDefaultQuality(hic) == 7500, "default quality");
    Check(ICQueryConfigure(hic), "configuration is offered");
    Check(ICQueryAbout(hic), "about box is offered");
}

// Follows one set of the state through its effects: the answer of the codec, the saved registry
// values and the compressed format. The setting outlives the handle, so the last step puts 15:1s
// NTSC back for whatever runs next.
void CheckState(HIC hic) {
    // Before any decompression query the state names the initial
    // decompression resolution, 15:1s NTSC.
    BYTE state[8];
    // A pattern that is not zero, so that the zero bytes of the expected record have to be written
    // by the codec and cannot be left over.
    memset(state, 0xAA, sizeof state);
    // A host that asks for the size first is told 0, yet a call with an eight-byte buffer does
    // fill in the record.
    Check(ICGetStateSize(hic) == 0, "state size query answers 0");
    Check(ICGetState(hic, state, sizeof state) == ICERR_OK, "ICGetState result");
    // The record read from the codec starts with CD, while the one it accepts starts with MC.
    // State taken from ICGetState can therefore not be handed straight back, as the refusal
    // checked below shows.
    static const BYTE initial[8] = {'C', 'D', 0x4E, 0, 1, 0, 0, 0};
    Check(memcmp(state, initial, 8) == 0, "initial state record %02x %02x %02x .. %02x", state[0], state[1],
          state[2], state[4]);
    Check(ICSetState(hic, state, sizeof state) == 0, "a CD record is refused");

    // A set state is saved to the user's registry at once and changes the
    // compressed format.
    Check(SetResolution(hic, 0x66, 1), "ICSetState 35:1p NTSC");
    // Each variable starts at a value other than the expected one, so a read that stores nothing
    // cannot look like a match.
    DWORD code = 0, ntsc = 0, nonProgressive = 1;
    Check(ReadSetting("Resolution", &code) && code == 0x66, "saved Resolution %lx", (unsigned long)code);
    Check(ReadSetting("NTSC", &ntsc) && ntsc == 1, "saved NTSC");
    Check(ReadSetting("Tessaron-Non Progressive", &nonProgressive) && nonProgressive == 0,
          "saved scan type");
    BITMAPINFOHEADER in = RgbFormat(720, 486, 24);
    BYTE format[96];
    memset(format, 0, sizeof format);
    // The size query comes back as a DWORD; an unsupported answer is -1.
    LONG size = (LONG)ICCompressGetFormatSize(hic, &in);
    if (size == ICERR_UNSUPPORTED) {
        printf("identity: compression not built yet, format block not checked\n");
    } else {
        Check(size == 96, "format size %ld", (long)size);
        Check(ICCompressGetFormat(hic, &in, format) == ICERR_OK, "ICCompressGetFormat");
        const BITMAPINFOHEADER* b = (const BITMAPINFOHEADER*)format;
        // biSize covers the whole 96-byte block and not just the 40 bytes of a BITMAPINFOHEADER.
        // The codec's own data follows in the rest: the zero-terminated resolution name at offset
        // 68, the resolution code at 88 and the standard at 92.
        Check(b->biSize == 96 && b->biWidth == 720 && b->biHeight == 486 && b->biCompression == kTqxn,
              "format block header");
        Check(strcmp((const char*)format + 68, "35:1p(NTSC)") == 0 && format[88] == 0x66 &&
                  format[92] == 1,
              "format block names \"%.19s\"", (const char*)format + 68);
    }
    // Needed because the resolution set above was saved for the user and would otherwise decide
    // what later instances compress to.
    Check(SetResolution(hic, 0x4E, 1), "ICSetState back to 15:1s NTSC");
}

// Loading the DLL as a data file maps its resources without running any of its code, so this part
// depends on the resource section alone. The text of each string is used in turn as the name of a
// template and of an info record, which ties the three sets together.
void CheckResources(const char* dll) {
    HMODULE module = LoadLibraryExA(dll, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    Check(module != nullptr, "DLL %s loads as data", dll);
    if (!module) return;
    std::vector<std::string> names = ChoiceNames();
    for (int id = 1; id <= 28; ++id) {
        // Starts empty, so a missing string fails the comparison below instead of showing the
        // previous text.
        char text[128] = "";
        LoadStringA(module, id, text, sizeof text);
        Check(names[id - 1] == text, "string %d is \"%s\"", id, text);
        // Types and names are found without regard to case, as the
        // compressor asks for them.
        HRSRC header = FindResourceA(module, text, "JFIF_Header");
        DWORD size = header ? SizeofResource(module, header) : 0;
        // The template of 1:1(PAL) is expected to be 48 bytes shorter than the other 27.
        Check(size == (names[id - 1] == "1:1(PAL)" ? 630u : 678u), "template %s has %lu bytes", text,
              (unsigned long)size);
        // The pointer leads into the mapped module and needs no release of its own, but it is good
        // only until FreeLibrary. In the JPEG layout FF D8 takes two bytes and the next marker
        // with its length four, so the identifier of the first segment begins at offset 6.
        const BYTE* bytes = header ? (const BYTE*)LockResource(LoadResource(module, header)) : nullptr;
        Check(bytes && bytes[0] == 0xFF && bytes[1] == 0xD8 && memcmp(bytes + 6, "AVI1", 4) == 0,
              "template %s starts with SOI and AVI1", text);
        HRSRC info = FindResourceA(module, text, "jfif_info");
        DWORD infoSize = info ? SizeofResource(module, info) : 0;
        Check(infoSize >= 20 && infoSize <= 24, "info record %s has %lu bytes", text,
              (unsigned long)infoSize);
    }
    FreeLibrary(module);

    DWORD ignored = 0;
    // The version functions take the path of the file, so the module handle released above is not
    // needed here.
    DWORD size = GetFileVersionInfoSizeA(dll, &ignored);
    // At least one byte, so that the pointer passed on stays usable when the file has no version
    // data.
    std::vector<BYTE> block(size ? size : 1);
    Check(size && GetFileVersionInfoA(dll, 0, size, block.data()), "version block present");
    // VerQueryValue makes these point into the block and copies nothing, so the block has to live
    // until the last comparison. They stay null when an entry is missing, which the checks test
    // before strcmp.
    const char* product = nullptr;
    const char* version = nullptr;
    UINT length = 0;
    if (size) {
        // The path names the string table by language and code page in hexadecimal: 0409 is US
        // English, and 04E4 is 1252.
        VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\ProductName", (void**)&product, &length);
        VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\ProductVersion", (void**)&version, &length);
    }
    Check(product && strcmp(product, "Vexa AVI Codec Version 2.0d2") == 0, "product name");
    Check(version && strcmp(version, "2.0d2") == 0, "version text");
}

// CheckInfo and CheckState share one instance, and the state check needs it to be fresh, before
// any decompression query. The resources are checked even when the codec does not open, since they
// need only the path of the DLL.
int RunIdentity(const char* dll) {
    CheckEnumeration();
    HIC hic = OpenCodec(ICMODE_QUERY);
    Check(hic != nullptr, "ICOpen vidc.TQXn");
    if (hic) {
        CheckInfo(hic);
        CheckState(hic);
        // The answer concerns palettes as such: the call passes neither an input nor an output
        // format.
        Check(ICDecompressGetPalette(hic, nullptr, nullptr) == ICERR_BADFORMAT, "no palette offered");
        Check(ICClose(hic) == ICERR_OK, "ICClose");
    }
    // Any four-character handler opens the same driver only through its
    // own entry: an unknown one finds nothing.
    HIC other = ICOpen(ICTYPE_VIDEO, mmioFOURCC('Q', 'Q', 'Q', 'Q'), ICMODE_QUERY);
    Check(other == nullptr, "an unknown handler does not open");
    if (other) ICClose(other);
    CheckResources(dll);
    return Finish("identity");
}

// ---------------------------------------------------------------------------
// frames

struct MANIFEST_CASE {
    // One character more than the 63 that the reader's scan format allows for a name, for the
    // terminating zero.
    char name[64];
    // In the order of the columns in cases.txt. The numbers are read as decimal, so the resolution
    // code 0x4E stands there as 78.
    int code, standard, width, height, bitCount, frames;
};

// A file that cannot be opened gives an empty list. Reading stops at the first entry without all
// seven fields, and nothing after it is used. A name ends at white space, so it cannot contain
// any.
std::vector<MANIFEST_CASE> ReadManifest(const std::string& path) {
    std::vector<MANIFEST_CASE> cases;
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return cases;
    MANIFEST_CASE c;
    while (fscanf(f, "%63s %d %d %d %d %d %d", c.name, &c.code, &c.standard, &c.width, &c.height,
                  &c.bitCount, &c.frames) == 7)
        cases.push_back(c);
    fclose(f);
    return cases;
}

// Peak signal-to-noise ratio of a decoded 24-bit picture against a 24-bit
// input of the same size, over all bytes.
double Psnr(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    // Pictures that cannot be compared score 0, which lies below the 20 dB the callers ask for, so
    // a size mismatch fails their check.
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = (double)a[i] - (double)b[i];
        sum += d * d;
    }
    // Equal pictures would divide by zero below; 99 stands in for an unlimited ratio.
    if (sum == 0) return 99;
    // If every byte is off by 10, the mean square error is 100 and the result is about 28.1 dB.
    // The 20 dB limit of the callers corresponds to a root mean square error of 25.5 per byte.
    return 10 * log10(255.0 * 255.0 * (double)a.size() / sum);
}

// A file that exists but cannot be opened for reading counts as absent.
bool FileExists(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f) fclose(f);
    return f != nullptr;
}

// The damaged frames the reference lists for this case: the DLL must come
// back from libjpeg's error exit (a longjmp through the library's frames) and
// from frames cut short, with the answer and the pixels of the Linux library
// (the comparison of the files written here shows it).
void DecodeDamaged(HIC hic, const MANIFEST_CASE& c, const std::string& in, const std::string& out,
                   const BYTE* format, const std::vector<BYTE>& good, BITMAPINFOHEADER* rgb, size_t size) {
    // Opened to make sure the reference has a list for this case; its lines are not read. The
    // table below therefore has to keep the names and order of that list by itself.
    FILE* list = fopen((in + "/frames/" + c.name + "_damaged.txt").c_str(), "r");
    // Binary mode keeps the line ends as a single newline, so the file can be compared byte for
    // byte with one written on Linux.
    FILE* results = fopen((out + "/frames/" + c.name + "_damaged.txt").c_str(), "wb");
    if (!list || !results) {
        Check(false, "%s: damaged frame lists", c.name);
        if (list) fclose(list);
        if (results) fclose(results);
        return;
    }
    // Same damages, same order as the reference writes them.
    struct DAMAGE { const char* name; int offset; BYTE value; int size; };
    // An offset of -1 or a size of 0 switches that kind of damage off. The first entry overwrites
    // one byte and keeps the length; the other two keep the bytes and cut the frame to 400 and
    // 2000.
    static const DAMAGE damages[] = {
        {"no_components", 652, 0, 0},
        {"cut_in_header", -1, 0, 400},
        {"cut_in_data", -1, 0, 2000},
    };
    for (const DAMAGE& d : damages) {
        // Starts from the whole frame each time, so the damages do not add up.
        std::vector<BYTE> frame = good;
        if (d.offset >= 0 && (size_t)d.offset < frame.size()) frame[(size_t)d.offset] = d.value;
        if (d.size > 0 && (size_t)d.size < frame.size()) frame.resize((size_t)d.size);
        // ICDecompress has no parameter for the length of the frame; the codec learns it from
        // biSizeImage of the input header. Each damaged frame therefore needs its own copy of the
        // format with its own length.
        BYTE frameFormat[96];
        memcpy(frameFormat, format, sizeof frameFormat);
        ((BITMAPINFOHEADER*)frameFormat)->biSizeImage = (DWORD)frame.size();
        // Zero-filled, so pixels that the codec leaves alone have a fixed value and the written
        // files stay comparable.
        std::vector<BYTE> pixels(size);
        // The answer is recorded and not checked here, because a damaged frame may be answered
        // with an error. The written list is what gets compared.
        LONG result = (LONG)ICDecompress(hic, 0, (BITMAPINFOHEADER*)frameFormat, frame.data(), rgb,
                                         pixels.data());
        fprintf(results, "%s %ld\n", d.name, (long)result);
        char name[512];
        snprintf(name, sizeof name, "%s/frames/%s_damaged_%s.rgb", out.c_str(), c.name, d.name);
        WriteFile(name, pixels.data(), pixels.size());
    }
    fclose(list);
    fclose(results);
}

// Runs three sequences on one handle, each ended before the next begins: compression,
// decompression to 24-bit RGB and decompression to UYVY. The state is set first because the
// formats and sizes asked for afterwards follow from it. If the codec does not support
// decompression, the case ends after the compressed frames are written.
void RunCase(HIC hic, const MANIFEST_CASE& c, const std::string& in, const std::string& out) {
    Check(SetResolution(hic, (BYTE)c.code, (DWORD)c.standard), "%s: ICSetState", c.name);
    BITMAPINFOHEADER input = RgbFormat(c.width, c.height, c.bitCount);
    BYTE format[96];
    memset(format, 0, sizeof format);
    Check(ICCompressGetFormatSize(hic, &input) == 96, "%s: format size", c.name);
    Check(ICCompressGetFormat(hic, &input, format) == ICERR_OK, "%s: ICCompressGetFormat", c.name);
    BITMAPINFOHEADER* compressed = (BITMAPINFOHEADER*)format;
    // The largest size a frame may have for this pair of formats. Every frame buffer of the case
    // gets this size, and the size reported for each frame is checked against it.
    DWORD bufferSize = ICCompressGetSize(hic, &input, format);
    Check(ICCompressQuery(hic, &input, format) == ICERR_OK, "%s: ICCompressQuery", c.name);
    Check(ICCompressBegin(hic, &input, format) == ICERR_OK, "%s: ICCompressBegin", c.name);
    std::vector<std::vector<BYTE>> pictures, frames;
    for (int k = 0; k < c.frames; ++k) {
        std::vector<BYTE> picture;
        char name[512];
        snprintf(name, sizeof name, "%s/inputs/%s_%d.raw", in.c_str(), c.name, k);
        Check(ReadFile(name, &picture) && picture.size() == input.biSizeImage, "%s: input %d", c.name, k);
        // After a missing or short input file the codec still gets a buffer as long as the header
        // says; the missing part is zero.
        picture.resize(input.biSizeImage);
        std::vector<BYTE> frame(bufferSize);
        // ICCompress reports the length of the frame in biSizeImage of this header. Writing to a
        // copy keeps the format block, which is saved to the .fmt file afterwards, free of the
        // size of any one frame.
        BITMAPINFOHEADER output = *compressed;
        DWORD ckid = 0, flags = 0;
        // Every frame is asked for as a key frame with no previous picture, so the two pointers at
        // the end are null.
        DWORD result = ICCompress(hic, ICCOMPRESS_KEYFRAME, &output, frame.data(), &input, picture.data(),
                                  &ckid, &flags, k, 0, 7500, nullptr, nullptr);
        Check(result == ICERR_OK, "%s: ICCompress frame %d gave %ld", c.name, k, (long)(LONG)result);
        Check(flags & AVIIF_KEYFRAME, "%s: frame %d is a key frame", c.name, k);
        Check(output.biSizeImage > 0 && output.biSizeImage <= bufferSize, "%s: frame %d size %lu", c.name,
              k, (unsigned long)output.biSizeImage);
        // Cuts the buffer to the bytes really produced. A reported size beyond the buffer gives an
        // empty frame instead of a vector grown with zeros, and an entry is still added, so frames
        // and pictures keep the same indices.
        frame.resize(output.biSizeImage <= bufferSize ? output.biSizeImage : 0);
        frames.push_back(frame);
        pictures.push_back(picture);
    }
    Check(ICCompressEnd(hic) == ICERR_OK, "%s: ICCompressEnd", c.name);
    char name[512];
    snprintf(name, sizeof name, "%s/frames/%s.fmt", out.c_str(), c.name);
    WriteFile(name, format, sizeof format);
    for (size_t k = 0; k < frames.size(); ++k) {
        snprintf(name, sizeof name, "%s/frames/%s_%u.tqx", out.c_str(), c.name, (unsigned)k);
        WriteFile(name, frames[k].data(), frames[k].size());
    }

    // Longer than a BITMAPINFOHEADER, so the codec may write more than the bare header. The zeroed
    // block also works as a request: BI_RGB is 0, while the second block further down asks for
    // UYVY through the same field.
    BYTE rgbBlock[1024];
    memset(rgbBlock, 0, sizeof rgbBlock);
    BITMAPINFOHEADER* rgb = (BITMAPINFOHEADER*)rgbBlock;
    // A null output asks whether the codec can decompress this format at all, whatever the target.
    // The notice is printed once per run, not once per case.
    if ((LONG)ICDecompressQuery(hic, format, nullptr) == ICERR_UNSUPPORTED) {
        static bool told = false;
        if (!told) printf("frames: decompression not built yet, only compressed frames written\n");
        told = true;
        return;
    }
    Check(ICDecompressQuery(hic, format, nullptr) == ICERR_OK, "%s: ICDecompressQuery", c.name);
    Check(ICDecompressGetFormat(hic, format, rgb) == ICERR_OK, "%s: ICDecompressGetFormat", c.name);
    Check(rgb->biBitCount == 24 && rgb->biCompression == BI_RGB && rgb->biWidth == compressed->biWidth &&
              rgb->biHeight == compressed->biHeight,
          "%s: decompressed format", c.name);
    Check(ICDecompressBegin(hic, format, rgb) == ICERR_OK, "%s: ICDecompressBegin", c.name);
    // Rows are rounded up to four bytes and the sign of the height is dropped. For 720 x 486 this
    // is 2160 * 486 = 1049760 bytes.
    size_t size = (size_t)((rgb->biWidth * 3 + 3) & ~3) * (size_t)abs((int)rgb->biHeight);
    for (size_t k = 0; k < frames.size(); ++k) {
        BYTE frameFormat[96];
        memcpy(frameFormat, format, sizeof frameFormat);
        ((BITMAPINFOHEADER*)frameFormat)->biSizeImage = (DWORD)frames[k].size();
        std::vector<BYTE> pixels(size);
        DWORD result = ICDecompress(hic, 0, (BITMAPINFOHEADER*)frameFormat, frames[k].data(), rgb,
                                    pixels.data());
        Check(result == ICERR_OK, "%s: ICDecompress frame %u gave %ld", c.name, (unsigned)k,
              (long)(LONG)result);
        snprintf(name, sizeof name, "%s/frames/%s_%u.rgb", out.c_str(), c.name, (unsigned)k);
        WriteFile(name, pixels.data(), pixels.size());
        // The colour bars of the first frame come back close to what went
        // in whenever no scaling is involved.
        if (k == 0 && c.bitCount == 24 && c.width == rgb->biWidth && c.height == rgb->biHeight) {
            double psnr = Psnr(pixels, pictures[k]);
            Check(psnr > 20, "%s: decoded bars at %.1f dB", c.name, psnr);
        }
    }
    // Has to come before ICDecompressEnd, because the damaged frames are decoded within the
    // sequence that is still open. The first compressed frame serves as the undamaged original.
    if (!frames.empty() && FileExists(in + "/frames/" + c.name + "_damaged.txt"))
        DecodeDamaged(hic, c, in, out, format, frames[0], rgb, size);
    Check(ICDecompressEnd(hic) == ICERR_OK, "%s: ICDecompressEnd", c.name);

    // The fields' own 4:2:2 samples through the compression manager, as a
    // host that leaves the code in its buffer is offered them: UYVY of the
    // stream's size, rows top-down.
    BYTE uyvyBlock[1024];
    memset(uyvyBlock, 0, sizeof uyvyBlock);
    BITMAPINFOHEADER* uyvy = (BITMAPINFOHEADER*)uyvyBlock;
    // This field alone tells the codec which output is wanted; the rest of the request is zero and
    // is filled in by the answer.
    uyvy->biCompression = mmioFOURCC('U', 'Y', 'V', 'Y');
    Check(ICDecompressGetFormat(hic, format, uyvy) == ICERR_OK && uyvy->biBitCount == 16 &&
              uyvy->biCompression == mmioFOURCC('U', 'Y', 'V', 'Y') && uyvy->biWidth == compressed->biWidth &&
              uyvy->biHeight == compressed->biHeight,
          "%s: the 4:2:2 format offered", c.name);
    Check(ICDecompressQuery(hic, format, uyvy) == ICERR_OK, "%s: ICDecompressQuery of UYVY", c.name);
    Check(ICDecompressBegin(hic, format, uyvy) == ICERR_OK, "%s: ICDecompressBegin of UYVY", c.name);
    for (size_t k = 0; k < frames.size(); ++k) {
        BYTE frameFormat[96];
        memcpy(frameFormat, format, sizeof frameFormat);
        ((BITMAPINFOHEADER*)frameFormat)->biSizeImage = (DWORD)frames[k].size();
        // The length comes from the codec's own answer to ICDecompressGetFormat. At two bytes per
        // pixel, 720 x 486 needs 699840 bytes.
        std::vector<BYTE> samples(uyvy->biSizeImage);
        DWORD result = ICDecompress(hic, 0, (BITMAPINFOHEADER*)frameFormat, frames[k].data(), uyvy, samples.data());
        Check(result == ICERR_OK, "%s: ICDecompress of UYVY frame %u gave %ld", c.name, (unsigned)k,
              (long)(LONG)result);
        snprintf(name, sizeof name, "%s/frames/%s_%u.uyvy", out.c_str(), c.name, (unsigned)k);
        WriteFile(name, samples.data(), samples.size());
    }
    Check(ICDecompressEnd(hic) == ICERR_OK, "%s: ICDecompressEnd of UYVY", c.name);
}

// One codec instance, opened for compression, serves all cases one after the other, decompression
// included. Each case sets its own state first, so none depends on the resolution left by the one
// before.
int RunFrames(const std::string& in, const std::string& out) {
    std::vector<MANIFEST_CASE> cases = ReadManifest(in + "/cases.txt");
    // CreateDirectory makes one level at a time, so the outer directory has to come first. The
    // results are ignored because the directories may already exist.
    CreateDirectoryA(out.c_str(), nullptr);
    CreateDirectoryA((out + "/frames").c_str(), nullptr);
    HIC hic = OpenCodec(ICMODE_COMPRESS);
    Check(hic != nullptr, "ICOpen for compression");
    if (!hic) return Finish("frames");
    for (const MANIFEST_CASE& c : cases) RunCase(hic, c, in, out);
    ICClose(hic);
    printf("frames: %u cases\n", (unsigned)cases.size());
    return Finish("frames");
}

// ---------------------------------------------------------------------------
// streams

// Three streams of different kinds (two JPEG fields of 720 x 486, one
// field of 352 x 288, raw fields of 720 x 576) open at once through the
// compression manager: compressed with their sequences interleaved, each
// begun right after its own state record (so the later ones change the
// settings under the running ones), then decoded with their frames
// interleaved and another stream's query before each frame. Every frame is
// of its own kind, and every picture is the one its stream decodes to alone
// and close to what went in.
struct STREAM {
    const char* name;
    // The code, the standard and the name must describe the same resolution. The first two go into
    // the state record, and the code and standard are later looked for in the compressed JPEG
    // fields; the name is used in messages.
    BYTE code;
    DWORD standard;
    // Filled while the stream's own resolution is the current setting and kept after the
    // compressing handle is closed. Both decoding passes open new handles and know the frames only
    // through this block.
    BYTE format[96];
    BITMAPINFOHEADER input;
    BITMAPINFOHEADER rgb;
    std::vector<BYTE> pictures[2];
    std::vector<BYTE> frames[2];
    // The pictures from the pass in which the stream is decoded by itself. The interleaved pass
    // has to reproduce them exactly.
    std::vector<BYTE> alone[2];
    // Used for three handles in turn: compression, decoding alone and decoding among the others.
    // Each is closed before the next is opened.
    HIC hic;
};

// Colour bars with a square that moves with the frame number.
std::vector<BYTE> BarsPicture(int width, int height, int frame) {
    // Eight bars over the full width: x * 8 / width picks the bar, so at 720 pixels each is 90
    // wide and x = 90 starts the second one.
    static const BYTE bars[8][3] = {{235, 235, 235}, {16, 235, 235}, {235, 235, 16}, {16, 235, 16},
                                    {235, 16, 235},  {16, 16, 235},  {235, 16, 16},  {16, 16, 16}};
    const size_t stride = (size_t)((width * 3 + 3) & ~3);
    std::vector<BYTE> picture(stride * (size_t)height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE* p = &picture[(size_t)y * stride + (size_t)x * 3];
            // The square covers 32 x 32 pixels. It lies at x 64 to 95 in frame 0 and at 96 to 127
            // in frame 1, on rows 64 to 95 of the buffer, so that the two frames of a stream
            // differ.
            const bool square = x / 32 == 2 + frame && y / 32 == 2;
            for (int c = 0; c < 3; ++c) p[c] = square ? 128 : bars[x * 8 / width][c];
        }
    return picture;
}

// Needs st.hic to be inside a decompression sequence begun with st.rgb as its output. After a
// failed decode the caller still gets a picture of full length, with zeros where the codec wrote
// nothing.
std::vector<BYTE> DecodeStreamFrame(STREAM& st, int k) {
    BYTE frameFormat[96];
    memcpy(frameFormat, st.format, sizeof frameFormat);
    ((BITMAPINFOHEADER*)frameFormat)->biSizeImage = (DWORD)st.frames[k].size();
    std::vector<BYTE> pixels(st.rgb.biSizeImage);
    DWORD result = ICDecompress(st.hic, 0, (BITMAPINFOHEADER*)frameFormat, st.frames[k].data(), &st.rgb,
                                pixels.data());
    Check(result == ICERR_OK, "%s: ICDecompress frame %d gave %ld", st.name, k, (long)(LONG)result);
    return pixels;
}

int RunStreams() {
    // The initialisers set name, code and standard; the remaining members start out empty and are
    // filled in the loop below.
    STREAM streams[3] = {{"20:1(NTSC)", 0x52, 1}, {"15:1s(PAL)", 0x4E, 2}, {"1:1(PAL)", 0x97, 2}};
    for (STREAM& st : streams) {
        st.hic = OpenCodec(ICMODE_COMPRESS);
        Check(st.hic != nullptr, "%s: ICOpen for compression", st.name);
        if (!st.hic) return Finish("streams");
        // The format and the start of the sequence have to follow before the loop reaches the next
        // stream, whose state record replaces the current setting.
        Check(SetResolution(st.hic, st.code, st.standard), "%s: ICSetState", st.name);
        // This size is just a question to put to the codec. The real input takes the width and
        // height of the answer, so no scaling comes between the input pictures and the decoded
        // ones.
        BITMAPINFOHEADER any = RgbFormat(720, 486, 24);
        memset(st.format, 0, sizeof st.format);
        Check(ICCompressGetFormat(st.hic, &any, st.format) == ICERR_OK, "%s: ICCompressGetFormat", st.name);
        const BITMAPINFOHEADER* compressed = (const BITMAPINFOHEADER*)st.format;
        st.input = RgbFormat(compressed->biWidth, compressed->biHeight, 24);
        Check(ICCompressBegin(st.hic, &st.input, st.format) == ICERR_OK, "%s: ICCompressBegin", st.name);
        for (int k = 0; k < 2; ++k) st.pictures[k] = BarsPicture(st.input.biWidth, st.input.biHeight, k);
    }
    // Frames form the outer loop and streams the inner one. Each codec instance therefore
    // compresses its second frame after both others have worked in between, which would show any
    // state shared between instances.
    for (int k = 0; k < 2; ++k)
        for (STREAM& st : streams) {
            const DWORD bufferSize = ICCompressGetSize(st.hic, &st.input, st.format);
            std::vector<BYTE> frame(bufferSize);
            BITMAPINFOHEADER output = *(const BITMAPINFOHEADER*)st.format;
            DWORD ckid = 0, flags = 0;
            DWORD result = ICCompress(st.hic, ICCOMPRESS_KEYFRAME, &output, frame.data(), &st.input,
                                      st.pictures[k].data(), &ckid, &flags, k, 0, 7500, nullptr, nullptr);
            // The lower bound keeps the header bytes at offsets 35 and 36, read below for JPEG
            // fields, inside the frame.
            Check(result == ICERR_OK && output.biSizeImage > 36 && output.biSizeImage <= bufferSize,
                  "%s: ICCompress frame %d gave %ld", st.name, k, (long)(LONG)result);
            // A failed frame becomes empty, which makes either check below fail. The raw stream is
            // expected to have exactly 2 * (720 * 296 * 2 + 4) = 852488 bytes, whatever the
            // picture shows.
            frame.resize(result == ICERR_OK && output.biSizeImage <= bufferSize ? output.biSizeImage : 0);
            // A JPEG field names its resolution in its header; raw fields
            // are as long as the resolution's fields.
            if (st.code == 0x97)
                Check(frame.size() == 2 * (720 * 296 * 2 + 4), "%s: frame %d of %u bytes", st.name, k,
                      (unsigned)frame.size());
            else
                Check(frame.size() > 36 && frame[35] == st.code && frame[36] == st.standard,
                      "%s: frame %d is of another resolution", st.name, k);
            st.frames[k] = frame;
        }
    for (STREAM& st : streams) {
        Check(ICCompressEnd(st.hic) == ICERR_OK, "%s: ICCompressEnd", st.name);
        ICClose(st.hic);
    }

    // Each stream alone, then all three at once.
    for (STREAM& st : streams) {
        st.hic = OpenCodec(ICMODE_DECOMPRESS);
        Check(st.hic != nullptr, "%s: ICOpen for decompression", st.name);
        if (!st.hic) return Finish("streams");
        // A zeroed header asks for BI_RGB. The answer is kept in the stream and used again for the
        // interleaved pass, so both passes decode into the same format.
        memset(&st.rgb, 0, sizeof st.rgb);
        Check(ICDecompressGetFormat(st.hic, st.format, &st.rgb) == ICERR_OK, "%s: ICDecompressGetFormat", st.name);
        Check(ICDecompressBegin(st.hic, st.format, &st.rgb) == ICERR_OK, "%s: ICDecompressBegin", st.name);
        // This pass must come first, because its pictures are the reference for the interleaved
        // one. They are measured against the input below, so the later exact comparison rests on
        // pictures that are known to resemble it.
        for (int k = 0; k < 2; ++k) st.alone[k] = DecodeStreamFrame(st, k);
        Check(ICDecompressEnd(st.hic) == ICERR_OK, "%s: ICDecompressEnd", st.name);
        ICClose(st.hic);
        for (int k = 0; k < 2; ++k) {
            const double psnr = Psnr(st.alone[k], st.pictures[k]);
            Check(psnr > 20, "%s: frame %d decodes to the bars at %.1f dB", st.name, k, psnr);
        }
    }
    // All three sequences are begun before the first frame is decoded, so they are open side by
    // side in the loop that follows.
    for (STREAM& st : streams) {
        st.hic = OpenCodec(ICMODE_DECOMPRESS);
        Check(st.hic != nullptr, "%s: ICOpen for decompression", st.name);
        if (!st.hic) return Finish("streams");
        Check(ICDecompressBegin(st.hic, st.format, &st.rgb) == ICERR_OK, "%s: ICDecompressBegin", st.name);
    }
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i) {
            STREAM& st = streams[i];
            // The neighbour in a ring: stream 0 is followed by 1, 1 by 2 and 2 by 0. Its query
            // goes to another handle with another format just before this stream decodes, and must
            // not change what this stream produces.
            STREAM& other = streams[(i + 1) % 3];
            Check(ICDecompressQuery(other.hic, other.format, nullptr) == ICERR_OK, "%s: ICDecompressQuery",
                  other.name);
            // An exact comparison of every byte, with no tolerance: the same frame and format must
            // give the same picture whatever the other instances are doing.
            Check(DecodeStreamFrame(st, k) == st.alone[k], "%s: frame %d decoded among the other streams differs",
                  st.name, k);
        }
    for (STREAM& st : streams) {
        Check(ICDecompressEnd(st.hic) == ICERR_OK, "%s: ICDecompressEnd", st.name);
        ICClose(st.hic);
    }
    printf("streams: 3 streams of different kinds, compressed and decoded at once\n");
    return Finish("streams");
}

// ---------------------------------------------------------------------------
// avi

int RunAvi(const char* path, int frameCount, const char* outDir) {
    // The file's resolution: 20:1 NTSC, 720 x 486.
    HIC hic = OpenCodec(ICMODE_QUERY);
    Check(hic && SetResolution(hic, 0x52, 1), "ICSetState 20:1 NTSC");
    if (hic) ICClose(hic);

    // A row of 720 * 3 = 2160 bytes is already a multiple of four. The pixel loop below counts on
    // that when it uses width * 3 as the distance between rows.
    const int width = 720, height = 486;
    BITMAPINFOHEADER input = RgbFormat(width, height, 24);
    AVIFileInit();
    // Removes the file of an earlier run, so that the frames read back below belong to this one.
    DeleteFileA(path);
    PAVIFILE file = nullptr;
    Check(AVIFileOpenA(&file, path, OF_CREATE | OF_WRITE, nullptr) == AVIERR_OK, "AVIFileOpen %s", path);
    PAVISTREAM raw = nullptr, compressed = nullptr;
    if (file) {
        AVISTREAMINFOA info;
        memset(&info, 0, sizeof info);
        info.fccType = streamtypeVIDEO;
        info.fccHandler = kTqxn;
        // The rate divided by the scale gives the frame rate: 30000 / 1001 is about 29.97 frames
        // per second.
        info.dwScale = 1001;
        info.dwRate = 30000;
        info.dwSuggestedBufferSize = input.biSizeImage;
        SetRect(&info.rcFrame, 0, 0, width, height);
        Check(AVIFileCreateStreamA(file, &raw, &info) == AVIERR_OK, "AVIFileCreateStream");
    }
    if (raw) {
        AVICOMPRESSOPTIONS options;
        memset(&options, 0, sizeof options);
        options.fccType = streamtypeVIDEO;
        options.fccHandler = kTqxn;
        // With the key frame flag below, this makes every frame a key frame.
        options.dwKeyFrameEvery = 1;
        options.dwQuality = 7500;
        options.dwFlags = AVICOMPRESSF_KEYFRAMES | AVICOMPRESSF_VALID;
        // Wraps the plain stream: uncompressed pictures written to the new stream go through the
        // codec and end up in the file. The codec is chosen by fccHandler alone, and no function
        // for sharing handlers is given.
        Check(AVIMakeCompressedStream(&compressed, raw, &options, nullptr) == AVIERR_OK,
              "AVIMakeCompressedStream TQXn");
    }
    if (compressed) {
        // The stream has to know the format of the pictures before the first one is written.
        Check(AVIStreamSetFormat(compressed, 0, &input, sizeof input) == AVIERR_OK, "AVIStreamSetFormat");
        std::vector<BYTE> pixels(input.biSizeImage);
        for (int k = 0; k < frameCount; ++k) {
            // A gradient that moves from frame to frame.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    BYTE* p = pixels.data() + (size_t)y * width * 3 + (size_t)x * 3;
                    // The casts keep the low eight bits, so the ramps wrap: x = 250 in frame 1
                    // gives 258 and is stored as 2. The first byte moves on by 8 per frame, so
                    // neighbouring frames differ.
                    p[0] = (BYTE)(x + 8 * k), p[1] = (BYTE)y, p[2] = (BYTE)(x + y);
                }
            LONG written = 0, bytes = 0;
            HRESULT r = AVIStreamWrite(compressed, k, 1, pixels.data(), input.biSizeImage, AVIIF_KEYFRAME,
                                       &written, &bytes);
            // Wine hands the two counts over in each other's place, so only the
            // result is checked here; the file itself is read back on Linux.
            Check(r == AVIERR_OK, "AVIStreamWrite frame %d", k);
        }
        // Released from the inside out: the compressed stream, the plain stream it wraps, then the
        // file. This has to be finished before the file is opened again below, because the AVI
        // library completes it on release.
        AVIStreamRelease(compressed);
    }
    if (raw) AVIStreamRelease(raw);
    if (file) AVIFileRelease(file);

    // Read back through the AVI library, which decompresses with the codec:
    // the frames go to OUT/frame_K.rgb, bottom-up rows as a DIB holds them.
    PAVISTREAM stream = nullptr;
    Check(AVIStreamOpenFromFileA(&stream, path, streamtypeVIDEO, 0, OF_READ, nullptr) == AVIERR_OK,
          "AVIStreamOpenFromFile");
    if (stream) {
        // The length of a video stream is counted in frames, so it has to equal the number
        // written.
        Check(AVIStreamLength(stream) == frameCount, "stream length %ld", (long)AVIStreamLength(stream));
        BITMAPINFOHEADER wanted = RgbFormat(width, height, 24);
        // Asks the library to find a decompressor that delivers this exact format. It returns null
        // if there is none, and the loop below is then skipped.
        PGETFRAME frames = AVIStreamGetFrameOpen(stream, &wanted);
        Check(frames != nullptr, "AVIStreamGetFrameOpen for 24-bit RGB");
        for (int k = 0; frames && k < frameCount; ++k) {
            // The returned memory belongs to the frame object and may be used again for the next
            // frame, so each picture is written out before the loop goes on.
            const BITMAPINFOHEADER* b = (const BITMAPINFOHEADER*)AVIStreamGetFrame(frames, k);
            Check(b && b->biWidth == width && b->biHeight == height && b->biBitCount == 24,
                  "AVIStreamGetFrame %d", k);
            if (!b) continue;
            // A packed bitmap: the pixels follow the header and its colour table. With no colours
            // in use the offset is simply biSize.
            const BYTE* bits = (const BYTE*)b + b->biSize + b->biClrUsed * sizeof(RGBQUAD);
            char name[512];
            snprintf(name, sizeof name, "%s/frame_%d.rgb", outDir, k);
            WriteFile(name, bits, input.biSizeImage);
        }
        if (frames) AVIStreamGetFrameClose(frames);
        AVIStreamRelease(stream);
    }
    AVIFileExit();
    return Finish("avi");
}


// ---------------------------------------------------------------------------
// hostile

// A host buffer of exactly `size` bytes, every byte `fill`, followed by a
// page that may not be touched: a byte read or written beyond it faults.
class GuardedBuffer {
public:
    // Places the buffer so that its last byte is the last one before the protected page. With
    // pages of 4096 bytes, a buffer of 96 starts at offset 4000. A size of 0 leaves just the
    // protected page, and data() then points at it. The start address follows from the size, so it
    // is aligned only as far as the size is.
    explicit GuardedBuffer(size_t size, BYTE fill = 0x5A) : size_(size), fill_(fill) {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        const size_t page = system.dwPageSize;
        // Rounds up to whole pages: 96 gives 4096, 4096 stays 4096 and 4097 gives 8192.
        const size_t pages = (size + page - 1) / page * page;
        base_ = (BYTE*)VirtualAlloc(nullptr, pages + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD old = 0;
        if (base_) VirtualProtect(base_ + pages, page, PAGE_NOACCESS, &old);
        data_ = base_ ? base_ + pages - size : nullptr;
        if (data_) memset(data_, fill, size);
    }
    ~GuardedBuffer() {
        // MEM_RELEASE takes the start of the allocation and a size of 0, and frees the protected
        // page together with the rest. The address needed is base_, not data_.
        if (base_) VirtualFree(base_, 0, MEM_RELEASE);
    }
    // Two copies would release the same allocation twice.
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    BYTE* data() const { return data_; }
    size_t size() const { return size_; }
    // Compares with the fill byte given at construction. It therefore tells something only about
    // buffers the test itself has not written to since.
    bool Untouched() const {
        for (size_t i = 0; i < size_; ++i)
            if (data_[i] != fill_) return false;
        return true;
    }

private:
    BYTE* base_ = nullptr;
    BYTE* data_ = nullptr;
    size_t size_;
    BYTE fill_;
};

// Accepts the negative height of a top-down bitmap. With a height of 1 it gives the distance
// between rows, for example 304 for 101 pixels.
size_t DibBytes(int width, int height) { return (size_t)((width * 3 + 3) & ~3) * (size_t)abs(height); }

// One frame of the current resolution compressed through the compression
// manager from a picture whose even and odd lines differ, so that a field
// on the wrong lines or a picture upside down shows.
bool CompressOne(HIC hic, BYTE* format, std::vector<BYTE>* frame) {
    // The caller supplies 96 bytes for the format. As in the stream test, the size used here is a
    // question, and the real picture takes the dimensions of the answer.
    BITMAPINFOHEADER probe = RgbFormat(720, 486, 24);
    memset(format, 0, 96);
    if (ICCompressGetFormat(hic, &probe, format) != ICERR_OK) return false;
    const BITMAPINFOHEADER* stream = (const BITMAPINFOHEADER*)format;
    BITMAPINFOHEADER input = RgbFormat(stream->biWidth, stream->biHeight, 24);
    std::vector<BYTE> picture(input.biSizeImage);
    const size_t stride = DibBytes(input.biWidth, 1);
    for (int y = 0; y < input.biHeight; ++y)
        for (int x = 0; x < input.biWidth; ++x) {
            BYTE* p = picture.data() + (size_t)y * stride + (size_t)x * 3;
            // The middle byte is 200 on odd lines and 40 on even ones, which tells the two fields
            // apart. The third byte changes along both axes, so rows differ within a field as
            // well.
            p[0] = (BYTE)(x / 3), p[1] = (BYTE)((y & 1) ? 200 : 40), p[2] = (BYTE)(x + y);
        }
    frame->assign(ICCompressGetSize(hic, &input, format), 0);
    if (ICCompressBegin(hic, &input, format) != ICERR_OK) return false;
    BITMAPINFOHEADER output = *stream;
    DWORD ckid = 0, flags = 0;
    DWORD result = ICCompress(hic, ICCOMPRESS_KEYFRAME, &output, frame->data(), &input, picture.data(), &ckid,
                              &flags, 0, 0, 7500, nullptr, nullptr);
    // Ends the sequence before the result is looked at, so that a failed frame does not leave it
    // open on the shared handle.
    ICCompressEnd(hic);
    if (result != ICERR_OK || output.biSizeImage > frame->size()) return false;
    // The length is also stored in the format block below, because DecompressInto passes that
    // block on as the header of the frame and the codec reads the length there.
    frame->resize(output.biSizeImage);
    ((BITMAPINFOHEADER*)format)->biSizeImage = output.biSizeImage;
    return true;
}

// The frame decoded through a whole sequence into a bitmap of width x height
// (negative: top-down) that ends at a guard page; its bytes.
std::vector<BYTE> DecompressInto(HIC hic, BYTE* format, const std::vector<BYTE>& frame, int width, int height,
                                 LRESULT* result) {
    BITMAPINFOHEADER output = RgbFormat(width, height, 24);
    // The fill byte marks pixels the codec has not written; CheckTopDown looks for it. Writing
    // past the last row faults at once.
    GuardedBuffer bitmap(DibBytes(width, height), 0xAB);
    *result = (LONG)ICDecompressBegin(hic, format, &output);
    // Results are reduced to a LONG before they are widened again, so that negative error codes
    // keep their sign and compare equal to the ICERR constants. The frame is tried only after a
    // successful begin.
    if (*result == ICERR_OK)
        *result = (LONG)ICDecompress(hic, 0, (BITMAPINFOHEADER*)format, (void*)frame.data(), &output, bitmap.data());
    ICDecompressEnd(hic);
    // Copied out because the guarded memory is released when the function returns.
    return std::vector<BYTE>(bitmap.data(), bitmap.data() + bitmap.size());
}

// Decodes each frame twice into bitmaps of equal size, once in each row order, and requires row y
// of the top-down one to equal row height - 1 - y of the other. No reference picture is needed for
// that.
void CheckTopDown() {
    HIC hic = OpenCodec(ICMODE_COMPRESS);
    Check(hic != nullptr, "ICOpen for top-down bitmaps");
    if (!hic) return;
    struct KIND {
        const char* name;
        BYTE code;
        DWORD standard;
    } kinds[] = {
        {"20:1(NTSC)", 0x52, 1}, {"20:1(PAL)", 0x52, 2}, {"15:1s(PAL)", 0x4E, 2},
        {"35:1p(NTSC)", 0x66, 1}, {"1:1(NTSC)", 0x97, 1}, {"1:1p(PAL)", 0x98, 2},
    };
    for (const KIND& k : kinds) {
        BYTE format[96];
        std::vector<BYTE> frame;
        Check(SetResolution(hic, k.code, k.standard) && CompressOne(hic, format, &frame), "%s: a frame", k.name);
        if (frame.empty()) continue;
        const BITMAPINFOHEADER* stream = (const BITMAPINFOHEADER*)format;
        BITMAPINFOHEADER topDownOut = RgbFormat(stream->biWidth, -stream->biHeight, 24);
        Check(ICDecompressQuery(hic, format, &topDownOut) == ICERR_OK, "%s: top-down output accepted", k.name);
        // The stream's own size, a much smaller one and one slightly larger in both directions.
        // The last two need scaling, and 101 pixels make 303 bytes, so their rows end in a byte of
        // padding.
        const int sizes[][2] = {{(int)stream->biWidth, (int)stream->biHeight}, {101, 37},
                                {(int)stream->biWidth + 13, (int)stream->biHeight + 7}};
        for (const auto& size : sizes) {
            LRESULT bottomUpResult = 0, topDownResult = 0;
            std::vector<BYTE> bottomUp = DecompressInto(hic, format, frame, size[0], size[1], &bottomUpResult);
            std::vector<BYTE> topDown = DecompressInto(hic, format, frame, size[0], -size[1], &topDownResult);
            Check(bottomUpResult == ICERR_OK && topDownResult == ICERR_OK, "%s %d x %d: decoded (%ld, %ld)", k.name,
                  size[0], size[1], (long)bottomUpResult, (long)topDownResult);
            const size_t stride = DibBytes(size[0], 1);
            int blank = 0, wrong = 0;
            // Counts the bytes of the first row that still hold the fill value. Some decoded
            // pixels may have that value by chance, so the check below fails only if the entire
            // row does. Without it, two untouched bitmaps would agree with each other and pass.
            for (size_t i = 0; i < (size_t)size[0] * 3; ++i) blank += bottomUp[i] == 0xAB;
            for (int y = 0; y < size[1]; ++y)
                wrong += memcmp(&topDown[(size_t)y * stride], &bottomUp[(size_t)(size[1] - 1 - y) * stride], stride) != 0;
            Check(blank < size[0] * 3, "%s %d x %d: the bottom-up picture was decoded", k.name, size[0], size[1]);
            Check(wrong == 0, "%s %d x %d: %d top-down rows differ from the bottom-up picture turned over", k.name,
                  size[0], size[1], wrong);
        }
    }
    // The resolutions tried above were saved for the user, so the starting one is set again.
    SetResolution(hic, 0x4E, 1);
    ICClose(hic);
}

// The entry point of an installable driver: the id that DRV_OPEN returned, the driver handle, the
// message and its two parameters. The tests pass a null driver handle throughout.
typedef LRESULT(CALLBACK* DRIVER_PROC)(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);

// The answer to DRV_OPEN is the id that later messages have to carry, and 0 means the codec
// refused. The caller must send DRV_CLOSE for an id it was given.
DWORD_PTR OpenDirect(DRIVER_PROC proc) {
    ICOPEN open;
    memset(&open, 0, sizeof open);
    open.dwSize = sizeof open;
    open.fccType = ICTYPE_VIDEO;
    open.fccHandler = kTqxn;
    return (DWORD_PTR)proc(0, nullptr, DRV_OPEN, 0, (LPARAM)&open);
}

// Messages with ids the codec never gave or has closed: refused, and no
// buffer the host passed along is touched.
void CheckBadIds(DRIVER_PROC proc) {
    // Two instances are open together before one is closed. The test then has an id that was once
    // valid as well as a live instance that the refused messages must not disturb.
    const DWORD_PTR live = OpenDirect(proc), closed = OpenDirect(proc);
    Check(live != 0 && closed != 0, "DRV_OPEN through DriverProc");
    Check(proc(closed, nullptr, DRV_CLOSE, 0, 0) == 1, "DRV_CLOSE of an open id");
    struct CASE {
        const char* what;
        UINT message;
        // A size other than zero makes the test pass a guarded buffer of that length as the
        // parameter. With zero, the plain value beside it is passed instead.
        size_t buffer1;
        LPARAM value1;
        size_t buffer2;
        LPARAM value2;
        LRESULT expected;
    } cases[] = {
        {"DRV_CLOSE", DRV_CLOSE, 0, 0, 0, 0, 0},
        {"DRV_QUERYCONFIGURE", DRV_QUERYCONFIGURE, 0, 0, 0, 0, 0},
        {"ICM_GETINFO", ICM_GETINFO, sizeof(ICINFO), 0, 0, sizeof(ICINFO), ICERR_BADHANDLE},
        {"ICM_GETSTATE", ICM_GETSTATE, 8, 0, 0, 8, ICERR_BADHANDLE},
        {"ICM_ABOUT query", ICM_ABOUT, 0, -1, 0, 0, ICERR_BADHANDLE},
        {"ICM_COMPRESS_GET_FORMAT", ICM_COMPRESS_GET_FORMAT, 40, 0, 96, 0, ICERR_BADHANDLE},
        {"ICM_COMPRESS_BEGIN", ICM_COMPRESS_BEGIN, 40, 0, 96, 0, ICERR_BADHANDLE},
        {"ICM_COMPRESS", ICM_COMPRESS, sizeof(ICCOMPRESS), 0, 0, sizeof(ICCOMPRESS), ICERR_BADHANDLE},
        {"ICM_COMPRESS_END", ICM_COMPRESS_END, 0, 0, 0, 0, ICERR_BADHANDLE},
        {"ICM_DECOMPRESS_BEGIN", ICM_DECOMPRESS_BEGIN, 96, 0, 40, 0, ICERR_BADHANDLE},
        {"ICM_DECOMPRESS", ICM_DECOMPRESS, sizeof(ICDECOMPRESS), 0, 0, sizeof(ICDECOMPRESS), ICERR_BADHANDLE},
        {"ICM_DECOMPRESS_END", ICM_DECOMPRESS_END, 0, 0, 0, 0, ICERR_BADHANDLE},
    };
    const struct {
        const char* what;
        // Besides the closed id there is a small number that was never handed out and one 8 past
        // the live id. The last shows that the codec compares ids exactly and does not accept a
        // nearby value.
        DWORD_PTR id;
    } ids[] = {{"a closed id", closed}, {"an id never given", 0x1234}, {"inside an open instance", live + 8}};
    for (const auto& bad : ids)
        for (const CASE& c : cases) {
            // New buffers for every message, so a write is reported for the message that caused
            // it.
            GuardedBuffer first(c.buffer1), second(c.buffer2);
            LRESULT got = proc(bad.id, nullptr, c.message, c.buffer1 ? (LPARAM)first.data() : c.value1,
                               c.buffer2 ? (LPARAM)second.data() : c.value2);
            Check(got == c.expected, "%s, %s: answered %ld", bad.what, c.what, (long)got);
            Check(first.Untouched() && second.Untouched(), "%s, %s: a host buffer was touched", bad.what, c.what);
        }
    // Asked without a buffer, ICM_GETINFO answers with the size it needs. This shows that the
    // messages refused above left the other instance working.
    Check(proc(live, nullptr, ICM_GETINFO, 0, 0) == (LRESULT)sizeof(ICINFO), "the open instance still answers");
    Check(proc(live, nullptr, DRV_CLOSE, 0, 0) == 1, "DRV_CLOSE of the open instance");
    Check(proc(live, nullptr, DRV_CLOSE, 0, 0) == 0, "a second DRV_CLOSE is refused");
    Check(proc(live, nullptr, ICM_DECOMPRESS_END, 0, 0) == ICERR_BADHANDLE, "a message after the close is refused");
}

// DRV_OPEN reads and writes the record only as far as its dwSize says.
void CheckOpenRecords(DRIVER_PROC proc) {
    // The end of the error field, computed from the structure because its offset and length depend
    // on the size of a pointer.
    const size_t errorEnd = offsetof(ICOPEN, dwError) + sizeof(LRESULT);
    struct CASE {
        const char* what;
        // bytes is how much memory the record really has, and dwSize is what it claims. In the
        // first case the type is present in memory but lies beyond the claimed 4 bytes, so the
        // codec must not use it.
        size_t bytes;
        DWORD dwSize;
        bool opens;
    } cases[] = {
        {"a record too short for its type", 8, 4, false},
        {"a record of size and type", 8, 8, true},
        {"a record up to its error", offsetof(ICOPEN, dwError), (DWORD)offsetof(ICOPEN, dwError), true},
        {"a record up to the end of its error", errorEnd, (DWORD)errorEnd, true},
    };
    for (const CASE& c : cases) {
        ICOPEN full;
        memset(&full, 0, sizeof full);
        full.dwSize = c.dwSize;
        full.fccType = ICTYPE_VIDEO;
        full.fccHandler = kTqxn;
        // A value the codec would not store itself, so that writing ICERR_OK into the field can be
        // seen.
        full.dwError = 12345;
        // The record ends at the protected page, so reading or writing a field it has no room for
        // faults.
        GuardedBuffer record(c.bytes);
        memcpy(record.data(), &full, c.bytes);
        DWORD_PTR id = (DWORD_PTR)proc(0, nullptr, DRV_OPEN, 0, (LPARAM)record.data());
        Check((id != 0) == c.opens, "%s: opened %d", c.what, id != 0);
        // The part that must come back unchanged: the whole record if it stops before the end of
        // the error field, otherwise everything up to that field. For the 8-byte records that is 8
        // bytes.
        const size_t kept = c.bytes < errorEnd ? c.bytes : offsetof(ICOPEN, dwError);
        Check(memcmp(record.data(), &full, kept) == 0, "%s: the record was changed", c.what);
        if (c.bytes >= errorEnd)
            Check(((ICOPEN*)record.data())->dwError == ICERR_OK, "%s: the error was not written", c.what);
        if (id) proc(id, nullptr, DRV_CLOSE, 0, 0);
    }
}

// INT_MIN heights, and frames whose output header asks for more room than
// the sequence began with.
void CheckSizes(DRIVER_PROC proc) {
    const DWORD_PTR id = OpenDirect(proc);
    if (!id) return;
    // The same record that SetResolution builds, written out because this test talks to the driver
    // entry directly and has no HIC.
    const BYTE state[8] = {'M', 'C', 0x4E, 0, 1, 0, 0, 0};
    Check(proc(id, nullptr, ICM_SETSTATE, (LPARAM)state, sizeof state) == 8, "15:1s NTSC for the sizes");
    BITMAPINFOHEADER tall = RgbFormat(720, 486, 24);
    // Set after RgbFormat, which would have to negate the height to work out the image size. The
    // same negation overflows an int in any code that takes the magnitude without care.
    tall.biHeight = INT_MIN;
    GuardedBuffer tallInput(sizeof tall), block(96);
    memcpy(tallInput.data(), &tall, sizeof tall);
    // Asking for the format is expected to succeed with this height, while beginning a sequence
    // with it is refused below.
    Check(proc(id, nullptr, ICM_COMPRESS_GET_FORMAT, (LPARAM)tallInput.data(), (LPARAM)block.data()) == ICERR_OK,
          "ICM_COMPRESS_GET_FORMAT with an INT_MIN height");
    Check(proc(id, nullptr, ICM_COMPRESS_BEGIN, (LPARAM)tallInput.data(), (LPARAM)block.data()) == ICERR_BADFORMAT,
          "ICM_COMPRESS_BEGIN with an INT_MIN height is refused");

    BITMAPINFOHEADER input = RgbFormat(352, 243, 24);
    BYTE begun[96];
    memset(begun, 0, sizeof begun);
    proc(id, nullptr, ICM_COMPRESS_GET_FORMAT, (LPARAM)&input, (LPARAM)begun);
    // The size limit for the begun format. It becomes the exact length of the output buffer, so a
    // frame larger than promised runs into the protected page.
    const LRESULT bound = proc(id, nullptr, ICM_COMPRESS_GET_SIZE, (LPARAM)&input, (LPARAM)begun);
    Check(proc(id, nullptr, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)begun) == ICERR_OK, "ICM_COMPRESS_BEGIN");
    // The matching header comes first, to show that the sequence works. The others double the
    // height or widen the picture to 720 and must be refused, because the buffer was sized for 352
    // x 243.
    const struct {
        const char* what;
        int width, height;
        LRESULT expected;
    } frames[] = {{"the begun header", 352, 243, ICERR_OK},
                  {"a taller header", 352, 486, ICERR_BADFORMAT},
                  {"a wider header", 720, 243, ICERR_BADFORMAT}};
    for (const auto& f : frames) {
        BYTE header[96];
        memcpy(header, begun, sizeof header);
        ((BITMAPINFOHEADER*)header)->biWidth = f.width;
        ((BITMAPINFOHEADER*)header)->biHeight = f.height;
        // Each buffer the codec may write to ends at its own protected page, even the four bytes
        // for the flags.
        GuardedBuffer outputHeader(sizeof header), pixels(input.biSizeImage, 0x80), out((size_t)bound),
            flags(sizeof(DWORD));
        memcpy(outputHeader.data(), header, sizeof header);
        ICCOMPRESS request;
        // Fields not set below stay zero, so the chunk id pointer is null and no previous picture
        // is given.
        memset(&request, 0, sizeof request);
        request.lpbiInput = &input;
        request.lpInput = pixels.data();
        request.lpbiOutput = (BITMAPINFOHEADER*)outputHeader.data();
        request.lpOutput = out.data();
        request.lpdwFlags = (DWORD*)flags.data();
        LRESULT got = proc(id, nullptr, ICM_COMPRESS, (LPARAM)&request, sizeof request);
        Check(got == f.expected, "ICM_COMPRESS with %s answered %ld", f.what, (long)got);
        // A refusal has to come before any output: not a single byte of the frame buffer may
        // change.
        if (f.expected != ICERR_OK) Check(out.Untouched(), "ICM_COMPRESS with %s wrote the frame", f.what);
    }
    proc(id, nullptr, ICM_COMPRESS_END, 0, 0);
    proc(id, nullptr, DRV_CLOSE, 0, 0);
}

// The frame verdict through the compression manager: the codec's own
// message reaches the instance of the HIC, whole frames are whole, damaged
// coded data is named with its field while the frame answers ICERR_OK.
void CheckFrameVerdict() {
    HIC hic = OpenCodec(ICMODE_COMPRESS);
    Check(hic != nullptr, "ICOpen for the frame verdict");
    if (!hic) return;
    BYTE format[96];
    std::vector<BYTE> frame;
    Check(SetResolution(hic, 0x52, 1) && CompressOne(hic, format, &frame), "verdict: a 20:1(NTSC) frame");
    FRAME_VERDICT verdict;
    // Without a buffer the message answers with the size of its record, so a host can find out
    // whether the codec knows the message and how much room it needs.
    Check(ICSendMessage(hic, ICM_VEXA_GET_FRAME_VERDICT, 0, 0) == (LRESULT)sizeof verdict,
          "verdict: the message answers its record's size");
    // Round 0 decodes the frame as it is, round 1 with damage. The length condition keeps the
    // damaged bytes, 1200 to 5295, inside the frame; for a shorter frame neither round runs.
    for (int damaged = 0; damaged < 2 && frame.size() > 6000; ++damaged) {
        std::vector<BYTE> bytes = frame;
        if (damaged) memset(bytes.data() + 1200, 0, 4096);
        LRESULT result = 0;
        DecompressInto(hic, format, bytes, 720, 486, &result);
        // A pattern other than the expected numbers, so fields the codec does not fill in are
        // noticed. The verdict is asked for after DecompressInto has ended the sequence, so it has
        // to outlast ICDecompressEnd.
        memset(&verdict, 0x5A, sizeof verdict);
        LRESULT asked = ICSendMessage(hic, ICM_VEXA_GET_FRAME_VERDICT, (DWORD_PTR)&verdict, sizeof verdict);
        Check(result == ICERR_OK && asked == ICERR_OK, "verdict %d: ICDecompress %ld, the verdict %ld", damaged,
              (long)result, (long)asked);
        Check(verdict.fields == 2 && verdict.damagedFields == (damaged ? 1u : 0u),
              "verdict %d: %u fields, damaged %u", damaged, (unsigned)verdict.fields, (unsigned)verdict.damagedFields);
    }
    ICClose(hic);
}

// The first two groups go through the compression manager. The others call the exported entry
// point of the DLL named on the command line, which allows ids and records that the manager would
// not pass on in that form. The library is freed after those groups have closed their instances.
int RunHostile(const char* dll) {
    CheckTopDown();
    CheckFrameVerdict();
    HMODULE module = LoadLibraryA(dll);
    Check(module != nullptr, "DLL %s loads", dll);
    DRIVER_PROC proc = module ? (DRIVER_PROC)(void*)GetProcAddress(module, "DriverProc") : nullptr;
    Check(proc != nullptr, "DriverProc is exported");
    if (proc) {
        CheckBadIds(proc);
        CheckOpenRecords(proc);
        CheckSizes(proc);
    }
    if (module) FreeLibrary(module);
    return Finish("hostile");
}

// ---------------------------------------------------------------------------
// dialogs
//
// The dialogs run modally on the thread that asked for them, as a host's
// do; a second thread finds them through the window system and works their
// controls the way the window system delivers a user's clicks and keys.

const char kConfigurationCaption[] = "Vexa AVI Codec Configuration";
// FindWindow compares the whole title, so both captions must match the dialogs completely.
const char kInformationCaption[] = "Vexa AVI Codec Information";

// Polls every 20 ms, about 500 times with the default limit, because the dialog is created on
// another thread at an unknown moment. #32770 is the window class of standard dialogs. A window
// that exists but is not yet visible may still be filling its controls, so it does not count.
HWND WaitForDialog(const char* caption, int milliseconds = 10000) {
    for (int waited = 0; waited < milliseconds; waited += 20) {
        HWND w = FindWindowA("#32770", caption);
        if (w && IsWindowVisible(w)) return w;
        Sleep(20);
    }
    return nullptr;
}

// Closing goes through the message loop of the other thread, so the window may outlive the click
// for a moment.
bool WaitUntilGone(HWND w, int milliseconds = 5000) {
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (!IsWindow(w)) return true;
        Sleep(20);
    }
    return false;
}

bool IsChecked(HWND dialog, int id) {
    // Sending to a window of another thread waits until that thread has handled the message, so
    // the answer reflects whatever was sent before.
    return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// A click as the button control turns it into a notification to the dialog.
void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// A click on a button whose handler runs a nested modal dialog must not wait
// for the handler, so it is posted as the notification itself.
void PostClick(HWND dialog, int id) {
    // Carries what a button sends by itself: the id in the low word, BN_CLICKED in the high word
    // and the handle of the control.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

// A key press queued for the dialog, which its message loop translates.
void PressKey(HWND dialog, WPARAM key) {
    PostMessageA(dialog, WM_KEYDOWN, key, 1);
    // The low word is the repeat count, 1. The two top bits say that the key was down before and
    // is now being released.
    PostMessageA(dialog, WM_KEYUP, key, 0xC0000001);
    // Posting returns at once. Some callers check that nothing happens, which leaves no event to
    // wait for, so the dialog simply gets a fixed time to react.
    Sleep(300);
}

void SelectResolution(HWND dialog, int position) {
    HWND combo = GetDlgItem(dialog, 1034);
    // CB_SETCURSEL changes the selection without telling the parent. The notification that a
    // user's choice would cause is therefore sent by hand afterwards.
    SendMessageA(combo, CB_SETCURSEL, (WPARAM)position, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(1034, CBN_SELCHANGE), (LPARAM)combo);
}

std::vector<std::string> ComboItems(HWND dialog) {
    std::vector<std::string> items;
    int count = (int)SendDlgItemMessageA(dialog, 1034, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) {
        char text[64] = "";
        // The message takes no buffer length, so the entries have to fit into 64 characters. The
        // pointer is valid for the dialog because both threads belong to this process.
        SendDlgItemMessageA(dialog, 1034, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
        items.push_back(text);
    }
    return items;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ",") + i;
    return s;
}

// A value that is missing gives 0xFFFFFFFF, which none of the checks expects, so it counts as a
// mismatch.
DWORD Setting(const char* name) {
    DWORD value = 0xFFFFFFFF;
    ReadSetting(name, &value);
    return value;
}

// Shows the resolution this instance would compress to now, by reading the name at offset 68 of a
// newly requested format block. The registry shows what was saved, which need not be the same.
std::string CompressedFormatName(HIC hic) {
    BITMAPINFOHEADER in = RgbFormat(720, 486, 24);
    BYTE format[96];
    memset(format, 0, sizeof format);
    if (ICCompressGetFormat(hic, &in, format) != ICERR_OK) return "(none)";
    return std::string((const char*)format + 68);
}

// The information dialog: Escape and the caption's close box leave it open,
// OK closes it.
void WorkInformationDialog(HWND info, const char* where) {
    Check(info != nullptr, "%s: the information dialog opens", where);
    if (!info) return;
    char text[512] = "";
    GetDlgItemTextA(info, 1015, text, sizeof text);
    // strstr returning the start of the text means that the text begins with these words.
    Check(strstr(text, "Vexa AVI Codec 2.0d2 for Windows") == text, "%s: about text \"%.40s\"", where, text);
    // Counts one line more than there are newlines, so seven lines need six of them.
    int lines = 1;
    for (const char* p = text; *p; ++p) lines += *p == '\n';
    Check(lines == 7, "%s: about text has %d lines", where, lines);
    PressKey(info, VK_ESCAPE);
    Check(IsWindow(info) != FALSE, "%s: Escape leaves the information dialog open", where);
    // What the system menu and the close box send, posted so that this thread does not wait for
    // the dialog.
    PostMessageA(info, WM_SYSCOMMAND, SC_CLOSE, 0);
    Sleep(300);
    Check(IsWindow(info) != FALSE, "%s: the close box leaves the information dialog open", where);
    Click(info, IDOK);
    Check(WaitUntilGone(info), "%s: OK closes the information dialog", where);
}

// Run 1: PAL, Progressive, the third entry, the level option off, Close.
DWORD WINAPI CloseRun(LPVOID) {
    // Runs on the helper thread while the main thread sits inside ICConfigure. The marks it
    // expects at first come from the 2:1 NTSC state that RunDialogs sets just before.
    HWND dialog = WaitForDialog(kConfigurationCaption);
    Check(dialog != nullptr, "close run: the configuration dialog opens");
    if (!dialog) return 0;
    Check(IsChecked(dialog, 1037) && !IsChecked(dialog, 1038), "NTSC marked at open");
    Check(IsChecked(dialog, 1040) && !IsChecked(dialog, 1041), "Interlaced marked at open");
    Check(Joined(ComboItems(dialog)) == "15:1s,4:1s,2:1s,20:1,10:1,3:1,2:1,1:1", "interlaced list \"%s\"",
          Joined(ComboItems(dialog)).c_str());
    // Positions start at 0, so 6 is the seventh entry of the interlaced list, 2:1.
    Check(SendDlgItemMessageA(dialog, 1034, CB_GETCURSEL, 0, 0) == 6, "2:1 selected at open");
    // Depends on the level option saved for the user. This script switches it off further down,
    // and nothing later in the run switches it on again.
    Check(IsChecked(dialog, 1030), "level option marked at open");
    // The newest diagnostic lines come first: the report of the compression
    // sequence that ran before.
    char line[128] = "";
    LRESULT count = SendDlgItemMessageA(dialog, 1026, LB_GETCOUNT, 0, 0);
    SendDlgItemMessageA(dialog, 1026, LB_GETTEXT, 0, (LPARAM)line);
    Check(count >= 5 && strcmp(line, "Compression performance seconds/cycle") == 0,
          "diagnostic list (%ld lines) starts with \"%s\"", (long)count, line);

    // BM_CLICK is sent and not posted, so the dialog has dealt with the click when this returns
    // and its effects can be checked immediately.
    Click(dialog, 1038);
    Check(IsChecked(dialog, 1038) && !IsChecked(dialog, 1037), "PAL marks itself and clears NTSC");
    Check(Setting("NTSC") == 0, "PAL is saved at once");
    Click(dialog, 1041);
    Check(IsChecked(dialog, 1041) && !IsChecked(dialog, 1040), "Progressive marks itself and clears Interlaced");
    Check(Joined(ComboItems(dialog)) == "35:1,28:1,14:1,3:1,2:1,1:1", "progressive list \"%s\"",
          Joined(ComboItems(dialog)).c_str());
    Check(SendDlgItemMessageA(dialog, 1034, CB_GETCURSEL, 0, 0) == 0, "a refilled list selects its first entry");
    // The code of 2:1 NTSC is still saved although the list now shows progressive entries:
    // standard and scan type are stored on the click, the resolution is not.
    Check(Setting("Resolution") == 0x4C, "the resolution changes only on Close");
    // Position 2 of the progressive list is 14:1. RunDialogs expects to find its code, 0x67, after
    // the dialog has closed.
    SelectResolution(dialog, 2);
    Click(dialog, 1030);
    Check(!IsChecked(dialog, 1030), "the level option clears");
    // IDOK is the id of the button that ends the dialog and saves the resolution.
    Click(dialog, IDOK);
    Check(WaitUntilGone(dialog), "Close ends the configuration dialog");
    return 0;
}

// Run 2: NTSC and Interlaced, the information dialog from About, then
// Escape: what the buttons saved stays, the resolution does not change.
DWORD WINAPI CancelRun(LPVOID) {
    HWND dialog = WaitForDialog(kConfigurationCaption);
    Check(dialog != nullptr, "cancel run: the configuration dialog opens");
    if (!dialog) return 0;
    // These marks are what the close run left behind, so the two scripts have to run in this
    // order.
    Check(IsChecked(dialog, 1038) && IsChecked(dialog, 1041), "PAL and Progressive marked at open");
    Check(SendDlgItemMessageA(dialog, 1034, CB_GETCURSEL, 0, 0) == 2, "14:1 selected at open");
    Check(!IsChecked(dialog, 1030), "level option clear at open");
    Click(dialog, 1037);
    Click(dialog, 1040);
    Check(Setting("NTSC") == 1 && Setting("Tessaron-Non Progressive") == 1,
          "NTSC and Interlaced are saved at once");
    // Posted because the handler does not return until the information dialog is closed, and that
    // is the job of this same thread in the next line. Sending the click would block both.
    PostClick(dialog, 1025);
    WorkInformationDialog(WaitForDialog(kInformationCaption), "About button");
    // A modal dialog disables its owner while it is open, so being enabled again shows that the
    // nested one has ended properly.
    Check(IsWindow(dialog) && IsWindowEnabled(dialog), "the configuration dialog is back after About");
    PressKey(dialog, VK_ESCAPE);
    Check(WaitUntilGone(dialog), "Escape ends the configuration dialog");
    return 0;
}

DWORD WINAPI AboutRun(LPVOID) {
    WorkInformationDialog(WaitForDialog(kInformationCaption), "ICAbout");
    return 0;
}

// Runs a helper script while the dialog it works is shown on this thread.
void WithHelper(LPTHREAD_START_ROUTINE script, HIC hic, LRESULT (*show)(HIC)) {
    // The helper has to start first: showing the dialog does not return until it is closed, and
    // the helper is what closes it. The script waits for the window by itself, so it does not
    // matter which thread gets ahead.
    HANDLE helper = CreateThread(nullptr, 0, script, nullptr, 0, nullptr);
    LRESULT result = show(hic);
    Check(result == ICERR_OK, "dialog message result %ld", (long)result);
    // The dialog may be gone while the script is still doing its last checks. Waiting keeps them
    // before the registry checks of the caller and before the next script.
    Check(WaitForSingleObject(helper, 30000) == WAIT_OBJECT_0, "helper finished");
    CloseHandle(helper);
}

// A dialog left open by a failed script must not hang the test run.
DWORD WINAPI Watchdog(LPVOID) {
    // Runs for as long as the process does. A run that finishes earlier leaves through main, which
    // ends this thread too; otherwise ExitProcess stops the program although the main thread is
    // still inside a modal dialog.
    Sleep(120000);
    printf("FAIL: dialogs still open after 120 s\n");
    Finish("dialogs");
    ExitProcess(1);
}

// ICConfigure and ICAbout are macros and have no address, so WithHelper needs these functions to
// call. The null window means that the dialog has no owner.
LRESULT ShowConfiguration(HIC hic) { return ICConfigure(hic, nullptr); }
LRESULT ShowAbout(HIC hic) { return ICAbout(hic, nullptr); }

// The parts build on each other: the compression sequence leaves the report that the first dialog
// lists, the close run changes the settings, and the cancel run starts from what was saved there.
int RunDialogs() {
    // Closing the handle does not stop the thread; it is just not needed any more.
    CloseHandle(CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr));
    HIC hic = OpenCodec(ICMODE_COMPRESS);
    Check(hic != nullptr, "ICOpen");
    if (!hic) return Finish("dialogs");

    // A compression sequence first, whose report the dialog lists.
    Check(SetResolution(hic, 0x4E, 1), "ICSetState 15:1s NTSC");
    BITMAPINFOHEADER in = RgbFormat(352, 243, 24);
    BYTE format[96];
    memset(format, 0, sizeof format);
    ICCompressGetFormat(hic, &in, format);
    std::vector<BYTE> picture(in.biSizeImage, 0x80), frame(ICCompressGetSize(hic, &in, format));
    Check(ICCompressBegin(hic, &in, format) == ICERR_OK, "ICCompressBegin");
    for (int k = 0; k < 2; ++k) {
        BITMAPINFOHEADER out = *(BITMAPINFOHEADER*)format;
        DWORD ckid = 0, flags = 0;
        // The result is not checked, because this sequence exists for the sake of its report and
        // the frames are thrown away.
        ICCompress(hic, ICCOMPRESS_KEYFRAME, &out, frame.data(), &in, picture.data(), &ckid, &flags, k, 0,
                   7500, nullptr, nullptr);
    }
    ICCompressEnd(hic);
    // The state the close run expects to see: NTSC, Interlaced and the seventh entry of the list.
    // It is set after the sequence has ended, so that the report comes from 15:1s.
    Check(SetResolution(hic, 0x4C, 1), "ICSetState 2:1 NTSC");

    WithHelper(CloseRun, hic, ShowConfiguration);
    Check(Setting("NTSC") == 0 && Setting("Tessaron-Non Progressive") == 0, "Close saved PAL, Progressive");
    // 0x67 belongs to the third progressive entry, which the script selected before pressing
    // Close.
    Check(Setting("Resolution") == 0x67, "Close saved 14:1p (%lx)", (unsigned long)Setting("Resolution"));
    Check(Setting("Color Space") == 0, "Close saved the level option off");
    Check(CompressedFormatName(hic) == "14:1p(PAL)", "compression now makes \"%s\"",
          CompressedFormatName(hic).c_str());

    WithHelper(CancelRun, hic, ShowConfiguration);
    Check(Setting("NTSC") == 1 && Setting("Tessaron-Non Progressive") == 1, "Cancel keeps NTSC, Interlaced");
    Check(Setting("Resolution") == 0x67, "Cancel keeps the resolution");
    // Although the buttons have saved NTSC and Interlaced, the instance goes on compressing to the
    // PAL progressive format, because the dialog was left without Close.
    Check(CompressedFormatName(hic) == "14:1p(PAL)", "compression still makes \"%s\"",
          CompressedFormatName(hic).c_str());

    WithHelper(AboutRun, hic, ShowAbout);
    ICClose(hic);
    return Finish("dialogs");
}

}  // namespace

// The number of arguments has to match the command exactly; anything else prints the usage and
// returns 2, which sets a wrong call apart from failed checks, reported as 1.
int main(int argc, char** argv) {
    // Without buffering, each line is out as soon as it is printed. If a guard page fault or a
    // crash in the codec ends the process, the failures found before it can still be read.
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "identity" && argc == 3) return RunIdentity(argv[2]);
    if (command == "frames" && argc == 4) return RunFrames(argv[2], argv[3]);
    // atoi gives 0 for text that is not a number, and the file is then written without frames.
    if (command == "avi" && argc == 5) return RunAvi(argv[2], atoi(argv[3]), argv[4]);
    if (command == "hostile" && argc == 3) return RunHostile(argv[2]);
    if (command == "dialogs" && argc == 2) return RunDialogs();
    if (command == "streams" && argc == 2) return RunStreams();
    fprintf(stderr,
            "usage: vexa_wintest identity DLL | frames IN OUT | avi FILE COUNT OUT | hostile DLL | dialogs | streams\n");
    return 2;
}
