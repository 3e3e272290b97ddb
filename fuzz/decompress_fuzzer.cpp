// libFuzzer target: a host's decompression through DriverProc with a random
// format block, bitmap and frame. The frame and the bitmap sit in buffers of
// exactly their size, so the address sanitizer reports any access beyond
// what the host described; the frame verdict afterwards names no more
// than the frame's fields.
#include <stdlib.h>
#include <string.h>

#include "driver/driver_proc.h"
#include "host/host_codec.h"
#include "format/codec_format.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "settings/settings.h"

namespace {

int32_t Side(int32_t value) { return value % (FUZZ_OUTPUT_LIMIT + 1); }

BITMAPINFOHEADER OutputFormat(const FUZZ_HEADER& h, int32_t width, int32_t height) {
    return FuzzBitmap(Side(width), Side(height), 24,
                      (h.flags & FUZZ_FLAG_OTHER_OUTPUT) ? mmioFOURCC('Y', 'U', 'Y', '2') : BI_RGB);
}

void DecodeOnce(DWORD_PTR id, const FUZZ_HEADER& h, CODEC_FORMAT* input, const uint8_t* frame,
                BITMAPINFOHEADER* output) {
    const int32_t rows = output->biHeight < 0 ? -output->biHeight : output->biHeight;
    const size_t bytes = (size_t)DibRowBytes(output->biWidth, 24) * (size_t)rows;
    if (h.flags & FUZZ_FLAG_STATED_OUTPUT_SIZE) output->biSizeImage = (DWORD)bytes;
    uint8_t* bitmap = (uint8_t*)malloc(bytes ? bytes : 1);
    memset(bitmap, 0x5A, bytes ? bytes : 1);
    ICDECOMPRESS request;
    memset(&request, 0, sizeof request);
    request.lpbiInput = &input->header;
    request.lpInput = (LPVOID)frame;
    request.lpbiOutput = output;
    request.lpOutput = bitmap;
    const LRESULT result = DriverProc(id, nullptr, ICM_DECOMPRESS, (LPARAM)&request, sizeof request);
    free(bitmap);
    // The verdict names at most the frame's fields, and none of a frame the
    // codec refused.
    VEXA_FRAME_VERDICT verdict;
    if (!ReadFrameVerdict(DriverProc, id, &verdict) || verdict.dwFields > 2 ||
        (verdict.dwDamagedFields & ~((1u << verdict.dwFields) - 1)) != 0 || (result != ICERR_OK && verdict.dwFields != 0))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(FUZZ_HEADER)) return 0;
    FUZZ_HEADER h;
    memcpy(&h, data, sizeof h);
    const size_t frameSize = size - sizeof h;
    uint8_t* frame = (uint8_t*)malloc(frameSize ? frameSize : 1);
    memcpy(frame, data + sizeof h, frameSize);

    // Every run starts from the initial settings, so runs do not depend on
    // one another.
    ResetSettings();
    CODEC_FORMAT input = h.format;
    const DWORD stated = input.header.biSizeImage;
    input.header.biSizeImage =
        (h.flags & FUZZ_FLAG_SHORT_FRAME) && stated < frameSize ? stated : (DWORD)frameSize;

    DWORD_PTR id = OpenCodecInstance(DriverProc, ICMODE_DECOMPRESS);

    BITMAPINFOHEADER output = OutputFormat(h, h.outputWidth, h.outputHeight);
    DriverProc(id, nullptr, ICM_DECOMPRESS_QUERY, (LPARAM)&input, (LPARAM)&output);
    // The codec reads the compression a host leaves in the buffer (a 4:2:2
    // code asks for that output): a host's buffer starts cleared.
    BITMAPINFOHEADER offered;
    memset(&offered, 0, sizeof offered);
    DriverProc(id, nullptr, ICM_DECOMPRESS_GET_FORMAT, (LPARAM)&input, (LPARAM)&offered);
    if (!(h.flags & FUZZ_FLAG_NO_BEGIN))
        DriverProc(id, nullptr, ICM_DECOMPRESS_BEGIN, (LPARAM)&input, (LPARAM)&output);
    DecodeOnce(id, h, &input, frame, &output);
    if (h.flags & FUZZ_FLAG_SECOND_FRAME) {
        BITMAPINFOHEADER second = OutputFormat(h, h.secondWidth, h.secondHeight);
        DecodeOnce(id, h, &input, frame, &second);
    }
    DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0);
    DriverProc(id, nullptr, DRV_CLOSE, 0, 0);
    free(frame);
    return 0;
}
