/*
 * Drives a video codec through its driver procedure with Video for Windows messages: opens an
 * instance, agrees on formats, then compresses or decompresses one frame a call. Each negotiation
 * sends its messages in a fixed order and stops at the first refusal, which Failed packs with its
 * step so that DescribeNegotiation can word it. BeginCompression has to succeed before
 * CompressFrame, and BeginDecompression before DecompressFrame. Nothing is stored here: the host
 * keeps the instance id, the formats and the scratch block between calls.
 */
#include "host/host_codec.h"

#include <stdio.h>
#include <string.h>

namespace {

// The driver procedure takes its pointers as integers, and the cast also drops const, so the codec
// is relied on not to write to input formats. The driver handle is always null.
LRESULT Send(VEXA_DRIVER_PROC proc, DWORD_PTR id, UINT message, const void* p1 = nullptr, LPARAM p2 = 0) {
    return proc(id, nullptr, message, (LPARAM)p1, p2);
}

NEGOTIATION Failed(NEGOTIATION_STEP step, LRESULT answer) {
    NEGOTIATION n;
    n.failed = step;
    n.answer = answer;
    return n;
}

}  // namespace

ICOPEN CodecOpenRecord(DWORD mode) {
    ICOPEN open;
    memset(&open, 0, sizeof open);
    open.dwSize = sizeof open;
    open.fccType = ICTYPE_VIDEO;
    open.fccHandler = VEXA_FOURCC;
    open.dwVersion = ICVERSION;
    open.dwFlags = mode;
    return open;
}

// There is no instance yet, so DRV_OPEN goes out with id 0 and its answer becomes the id for later
// messages. The record is passed by address because the codec's error comes back in dwError, which
// starts as 0.
DWORD_PTR OpenCodecInstance(VEXA_DRIVER_PROC proc, DWORD mode, DWORD* error) {
    ICOPEN open = CodecOpenRecord(mode);
    DWORD_PTR id = (DWORD_PTR)Send(proc, 0, DRV_OPEN, nullptr, (LPARAM)&open);
    if (error) *error = open.dwError;
    return id;
}

void CloseCodecInstance(VEXA_DRIVER_PROC proc, DWORD_PTR id) { Send(proc, id, DRV_CLOSE); }

// Three bytes a pixel, rounded up to a multiple of 4: a width of 5 gives 15, padded to 16.
uint32_t RgbRowBytes(int width) { return ((uint32_t)width * 3u + 3u) & ~3u; }

// A negative height, which marks a top-down picture, stays in biHeight but counts as positive for
// the size. 5 x -2 at 24 bits has rows of 16 bytes and a biSizeImage of 32.
BITMAPINFOHEADER RgbFormat(int width, int height, int bitCount) {
    BITMAPINFOHEADER h;
    memset(&h, 0, sizeof h);
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = (WORD)bitCount;
    h.biCompression = BI_RGB;
    // Lines are padded to 4 bytes.
    uint32_t rowBytes = (((uint32_t)width * (uint32_t)bitCount + 31u) >> 5) << 2;
    h.biSizeImage = rowBytes * (uint32_t)(height < 0 ? -height : height);
    return h;
}

// The first character sits in the lowest byte. Bytes that are not printable ASCII become '?', so a
// damaged code cannot upset a report.
std::string FourccText(uint32_t fourcc) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char c = (char)(fourcc >> (8 * i));
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

const char* ErrorName(LRESULT result) {
    switch (result) {
        case ICERR_OK: return "ICERR_OK";
        case ICERR_UNSUPPORTED: return "ICERR_UNSUPPORTED";
        case ICERR_BADFORMAT: return "ICERR_BADFORMAT";
        case ICERR_MEMORY: return "ICERR_MEMORY";
        case ICERR_INTERNAL: return "ICERR_INTERNAL";
        default: return "an unknown error";
    }
}

const char* ErrorMeaning(LRESULT result) {
    switch (result) {
        case ICERR_OK: return "no error";
        case ICERR_UNSUPPORTED: return "unsupported";
        case ICERR_BADFORMAT: return "bad format";
        case ICERR_MEMORY: return "out of memory";
        case ICERR_INTERNAL: return "internal error";
        default: return "unknown error";
    }
}

// Steps that share a message are two calls of it, one without an output and one with it, so both
// get the same name.
const char* NegotiationStepName(NEGOTIATION_STEP step) {
    switch (step) {
        case STEP_NONE: return "no step";
        case STEP_COMPRESS_FORMAT_SIZE:
        case STEP_COMPRESS_FORMAT: return "ICM_COMPRESS_GET_FORMAT";
        case STEP_COMPRESS_QUERY: return "ICM_COMPRESS_QUERY";
        case STEP_COMPRESS_SIZE: return "ICM_COMPRESS_GET_SIZE";
        case STEP_COMPRESS_BEGIN: return "ICM_COMPRESS_BEGIN";
        case STEP_DECOMPRESS_QUERY:
        case STEP_OUTPUT_QUERY: return "ICM_DECOMPRESS_QUERY";
        case STEP_OUTPUT_SIZE:
        case STEP_OUTPUT_FORMAT: return "ICM_DECOMPRESS_GET_FORMAT";
        case STEP_OUTPUT_KIND: return "the output format";
        case STEP_DECOMPRESS_BEGIN: return "ICM_DECOMPRESS_BEGIN";
    }
    // Reached only by a value outside the enum.
    return "no step";
}

std::string DescribeNegotiation(const NEGOTIATION& n) {
    if (n.ok()) return "the codec took the stream";
    char text[160];
    // The size steps are answered with a byte count, so the number itself is printed.
    // STEP_OUTPUT_KIND has no codec error behind it, as the codec accepted the call but its format
    // did not match.
    switch (n.failed) {
        case STEP_COMPRESS_FORMAT_SIZE:
        case STEP_COMPRESS_SIZE:
        case STEP_OUTPUT_SIZE:
            snprintf(text, sizeof text, "the codec refused the stream at %s (it answered %ld)",
                     NegotiationStepName(n.failed), (long)n.answer);
            break;
        case STEP_OUTPUT_KIND:
            snprintf(text, sizeof text, "the codec offers another output than the picture asked for");
            break;
        default:
            snprintf(text, sizeof text, "the codec refused the stream at %s (%s)", NegotiationStepName(n.failed),
                     ErrorName(n.answer));
            break;
    }
    return text;
}

// Asks twice: with no output the codec answers the size of its format, then it fills a block of
// that size. On failure at the second call the block has already been overwritten.
NEGOTIATION NegotiateCompressFormat(VEXA_DRIVER_PROC proc, DWORD_PTR id, const BITMAPINFOHEADER& input,
                                    FORMAT_BLOCK* block) {
    LRESULT size = Send(proc, id, ICM_COMPRESS_GET_FORMAT, &input, 0);
    // Any other size is refused, since the block handed over next has exactly VEXA_FORMAT_SIZE
    // bytes.
    if (size != VEXA_FORMAT_SIZE) return Failed(STEP_COMPRESS_FORMAT_SIZE, size);
    block->assign(VEXA_FORMAT_SIZE, 0);
    LRESULT result = Send(proc, id, ICM_COMPRESS_GET_FORMAT, &input, (LPARAM)block->data());
    if (result != ICERR_OK) return Failed(STEP_COMPRESS_FORMAT, result);
    return NEGOTIATION();
}

// bufferSize, the room one compressed frame may need, is written only when every step has
// succeeded.
NEGOTIATION BeginCompression(VEXA_DRIVER_PROC proc, DWORD_PTR id, const BITMAPINFOHEADER& input,
                             const FORMAT_BLOCK& format, uint32_t* bufferSize) {
    LRESULT result = Send(proc, id, ICM_COMPRESS_QUERY, &input, (LPARAM)format.data());
    if (result != ICERR_OK) return Failed(STEP_COMPRESS_QUERY, result);
    LRESULT size = Send(proc, id, ICM_COMPRESS_GET_SIZE, &input, (LPARAM)format.data());
    // The answer is signed: a negative one is an error code and would turn into a huge buffer size
    // if converted.
    if (size <= 0) return Failed(STEP_COMPRESS_SIZE, size);
    result = Send(proc, id, ICM_COMPRESS_BEGIN, &input, (LPARAM)format.data());
    if (result != ICERR_OK) return Failed(STEP_COMPRESS_BEGIN, result);
    *bufferSize = (uint32_t)size;
    return NEGOTIATION();
}

NEGOTIATION BeginDecompression(VEXA_DRIVER_PROC proc, DWORD_PTR id, const void* format, BITMAPINFOHEADER* output,
                               DWORD samples) {
    memset(output, 0, sizeof *output);
    // With no output given this asks about the stream's format alone; the pair of formats is
    // queried further down, once the output is known.
    LRESULT result = Send(proc, id, ICM_DECOMPRESS_QUERY, format, 0);
    if (result != ICERR_OK) return Failed(STEP_DECOMPRESS_QUERY, result);
    LRESULT size = Send(proc, id, ICM_DECOMPRESS_GET_FORMAT, format, 0);
    if (size != (LRESULT)sizeof(BITMAPINFOHEADER)) return Failed(STEP_OUTPUT_SIZE, size);
    // Set before the call because output also carries the request: the codec reads there which
    // kind of samples is wanted.
    output->biCompression = samples;
    result = Send(proc, id, ICM_DECOMPRESS_GET_FORMAT, format, (LPARAM)output);
    if (result != ICERR_OK) return Failed(STEP_OUTPUT_FORMAT, result);
    const WORD bits = samples == BI_RGB ? 24 : 16;
    // The codec may answer with a kind of its own choosing, so its format is compared with the
    // request: 24 bits for BI_RGB, 16 for anything else. Only positive heights pass, so a top-down
    // output is refused.
    if (output->biBitCount != bits || output->biCompression != samples || output->biWidth <= 0 ||
        output->biHeight <= 0)
        return Failed(STEP_OUTPUT_KIND, ICERR_OK);
    result = Send(proc, id, ICM_DECOMPRESS_QUERY, format, (LPARAM)output);
    if (result != ICERR_OK) return Failed(STEP_OUTPUT_QUERY, result);
    result = Send(proc, id, ICM_DECOMPRESS_BEGIN, format, (LPARAM)output);
    if (result != ICERR_OK) return Failed(STEP_DECOMPRESS_BEGIN, result);
    return NEGOTIATION();
}

// The header passed with each frame must state that frame's length, so the format is copied to
// scratch and changed there, leaving the caller's format as it was.
LRESULT DecompressFrame(VEXA_DRIVER_PROC proc, DWORD_PTR id, const FORMAT_BLOCK& format, FORMAT_BLOCK* scratch,
                        const uint8_t* frame, uint32_t length, BITMAPINFOHEADER* output, uint8_t* pixels,
                        VEXA_FRAME_VERDICT* verdict) {
    // Into the same buffer each frame: no allocation a frame.
    scratch->assign(format.begin(), format.end());
    ((LPBITMAPINFOHEADER)scratch->data())->biSizeImage = length;
    ICDECOMPRESS request;
    memset(&request, 0, sizeof request);
    request.lpbiInput = (LPBITMAPINFOHEADER)scratch->data();
    request.lpInput = (LPVOID)frame;
    request.lpbiOutput = output;
    request.lpOutput = pixels;
    LRESULT result = Send(proc, id, ICM_DECOMPRESS, &request, sizeof request);
    // Read whatever the result, and before another frame goes to the instance, as the verdict
    // belongs to the frame just decoded. The function's answer stays that of the decompression.
    if (verdict) ReadFrameVerdict(proc, id, verdict);
    return result;
}

// When the codec does not answer, the verdict is all zeros. VerdictIsDamaged is then false too, so
// only the return value tells this from a whole frame.
bool ReadFrameVerdict(VEXA_DRIVER_PROC proc, DWORD_PTR id, VEXA_FRAME_VERDICT* verdict) {
    memset(verdict, 0, sizeof *verdict);
    if (Send(proc, id, VEXA_ICM_GET_FRAME_VERDICT, verdict, sizeof *verdict) == ICERR_OK) return true;
    // Cleared again in case the codec wrote part of the record before it refused.
    memset(verdict, 0, sizeof *verdict);
    return false;
}

// The codec reports the compressed length in biSizeImage of the output header, which is why it
// gets the copy in scratch. output must have the room that BeginCompression gave as bufferSize.
LRESULT CompressFrame(VEXA_DRIVER_PROC proc, DWORD_PTR id, const FORMAT_BLOCK& format, FORMAT_BLOCK* scratch,
                      BITMAPINFOHEADER* input, const uint8_t* pixels, long frameNumber, uint8_t* output,
                      uint32_t* length, DWORD* flags) {
    scratch->assign(format.begin(), format.end());
    // Gives the codec a place to write a chunk id; the value is not used.
    DWORD ckid = 0;
    *flags = 0;
    ICCOMPRESS request;
    memset(&request, 0, sizeof request);
    request.dwFlags = ICCOMPRESS_KEYFRAME;
    request.lpbiOutput = (LPBITMAPINFOHEADER)scratch->data();
    request.lpOutput = output;
    request.lpbiInput = input;
    request.lpInput = (LPVOID)pixels;
    request.lpckid = &ckid;
    request.lpdwFlags = flags;
    request.lFrameNum = frameNumber;
    request.dwFrameSize = 0;
    request.dwQuality = 7500;
    // The length is taken from the header even after an error, so check the result before using
    // it.
    LRESULT result = Send(proc, id, ICM_COMPRESS, &request, sizeof request);
    *length = request.lpbiOutput->biSizeImage;
    return result;
}
