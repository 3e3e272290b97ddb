// libFuzzer target: a host's compression through DriverProc with random
// input and output formats, sizes, bit depths, top-down heights and state
// records. The input picture and the frame buffer sit in buffers of exactly
// the sizes the host described and the codec asked for, so the address
// sanitizer reports any access beyond them.
#include <stdlib.h>
#include <string.h>

#include "driver/driver_proc.h"
#include "host/host_codec.h"
#include "format/codec_format.h"
#include "fuzz/fuzz_support.h"
#include "settings/settings.h"

namespace {

#define SIDE_LIMIT 800  // picture sides, so each run stays quick

#define FLAG_NO_BEGIN 0x01         // frames without ICM_COMPRESS_BEGIN
#define FLAG_NO_OUTPUT_FORMAT 0x02  // begin without an output format
#define FLAG_OWN_OUTPUT 0x04       // the host's own output format, not the codec's
#define FLAG_VIDEO_LEVELS 0x08     // the source has video levels
#define FLAG_TWO_FRAMES 0x10       // a second frame in the same sequence
#define FLAG_NO_STATE 0x20         // keep the initial resolution

#pragma pack(push, 1)
struct COMPRESS_FUZZ_HEADER {
    uint8_t flags;
    uint8_t state[8];  // handed to ICM_SETSTATE
    uint16_t inputWidth;
    int16_t inputHeight;
    uint8_t inputBitCount;
    uint8_t inputCompression;  // 0 BI_RGB, 1 BI_BITFIELDS, other: a FOURCC
    uint16_t outputWidth;
    int16_t outputHeight;
    uint8_t outputBitCount;
};
#pragma pack(pop)

int32_t Side(int32_t value) { return value % (SIDE_LIMIT + 1); }

LRESULT Send(DWORD_PTR id, UINT message, const void* p1, const void* p2) {
    return DriverProc(id, nullptr, message, (LPARAM)p1, (LPARAM)p2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(COMPRESS_FUZZ_HEADER)) return 0;
    COMPRESS_FUZZ_HEADER h;
    memcpy(&h, data, sizeof h);
    const uint8_t* pixels = data + sizeof h;
    const size_t pixelBytes = size - sizeof h;

    // The state records are saved: into a store of the run's own.
    UsePrivateStore();
    ResetSettings();
    g_Settings.colorSpace = (h.flags & FLAG_VIDEO_LEVELS) ? 1 : 0;
    DWORD_PTR id = OpenCodecInstance(DriverProc, ICMODE_COMPRESS);
    if (!(h.flags & FLAG_NO_STATE)) {
        uint8_t state[8];
        memcpy(state, h.state, sizeof state);
        state[0] = 'M';
        state[1] = 'C';
        DriverProc(id, nullptr, ICM_SETSTATE, (LPARAM)state, sizeof state);
    }

    static const DWORD compressions[] = {BI_RGB, BI_BITFIELDS, mmioFOURCC('Y', 'U', 'Y', '2')};
    const int bitCounts[] = {16, 24, 32, 8, 0, 15};
    BITMAPINFOHEADER input = FuzzBitmap(Side(h.inputWidth), Side(h.inputHeight), bitCounts[h.inputBitCount % 6],
                                    compressions[h.inputCompression % 3]);
    const int32_t inputRows = input.biHeight < 0 ? -input.biHeight : input.biHeight;
    const size_t inputBytes = (size_t)DibRowBytes(input.biWidth, input.biBitCount) * (size_t)inputRows;
    input.biSizeImage = (DWORD)inputBytes;

    uint8_t format[CODEC_FORMAT_SIZE];
    memset(format, 0, sizeof format);
    Send(id, ICM_COMPRESS_QUERY, &input, nullptr);
    Send(id, ICM_COMPRESS_GET_FORMAT, &input, nullptr);
    if (Send(id, ICM_COMPRESS_GET_FORMAT, &input, format) != ICERR_OK)
        memcpy(format, &input, sizeof input);
    BITMAPINFOHEADER* output = (BITMAPINFOHEADER*)format;
    if (h.flags & FLAG_OWN_OUTPUT) {
        output->biWidth = Side(h.outputWidth);
        output->biHeight = Side(h.outputHeight);
        output->biBitCount = (WORD)(h.outputBitCount % 2 ? 24 : h.outputBitCount);
        output->biCompression = FOURCC_TQXN;
    }
    Send(id, ICM_COMPRESS_QUERY, &input, output);
    LRESULT frameBytes = Send(id, ICM_COMPRESS_GET_SIZE, &input, output);
    if (frameBytes > 0 && frameBytes < (64 << 20)) {
        uint8_t* picture = (uint8_t*)malloc(inputBytes ? inputBytes : 1);
        for (size_t i = 0; i < inputBytes; ++i) picture[i] = pixelBytes ? pixels[i % pixelBytes] : (uint8_t)i;
        uint8_t* frame = (uint8_t*)malloc((size_t)frameBytes);
        if (!(h.flags & FLAG_NO_BEGIN))
            Send(id, ICM_COMPRESS_BEGIN, &input, (h.flags & FLAG_NO_OUTPUT_FORMAT) ? nullptr : output);
        int frames = (h.flags & FLAG_TWO_FRAMES) ? 2 : 1;
        for (int f = 0; f < frames; ++f) {
            DWORD flags = 0, ckid = 0;
            ICCOMPRESS request;
            memset(&request, 0, sizeof request);
            request.lpbiInput = &input;
            request.lpInput = picture;
            request.lpbiOutput = output;
            request.lpOutput = frame;
            request.lpdwFlags = &flags;
            request.lpckid = &ckid;
            Send(id, ICM_COMPRESS, &request, (const void*)(uintptr_t)sizeof request);
        }
        Send(id, ICM_COMPRESS_END, nullptr, nullptr);
        free(frame);
        free(picture);
    }
    DriverProc(id, nullptr, DRV_CLOSE, 0, 0);
    return 0;
}
