// libFuzzer target: decompression into every output format a host can name:
// depths 0 to 32, BI_RGB, BI_BITFIELDS and other compressions, any size up
// to FUZZ_OUTPUT_LIMIT, top-down heights, biSizeImage 0, exact, short or
// longer, with or without a begin. The host's bitmap is a buffer of the
// size the host describes with a guard behind it. Whatever the frame: the
// guard is never written; a refused frame leaves the bitmap as it was;
// only a 24-bit BI_RGB bitmap, or a 16-bit YUY2 one of the stream's size,
// is ever decoded into.
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "settings/settings.h"

namespace {

// BI_RGB, BI_BITFIELDS, BI_RLE8 (1), a YUV FOURCC.
const DWORD kCompressions[OUTPUT_FUZZ_COMPRESSIONS] = {BI_RGB, BI_BITFIELDS, 1,
                                                       mmioFOURCC('Y', 'U', 'Y', '2')};

int32_t Side(int32_t value) { return value % (FUZZ_OUTPUT_LIMIT + 1); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(OUTPUT_FUZZ_HEADER)) return 0;
    UsePrivateStore();
    OUTPUT_FUZZ_HEADER h;
    memcpy(&h, data, sizeof h);
    const size_t frameSize = size - sizeof h;
    std::vector<uint8_t> frame(data + sizeof h, data + size);
    ResetSettings();

    CODEC_FORMAT input = h.format;
    input.header.biSizeImage = (DWORD)frameSize;
    BITMAPINFOHEADER output = FuzzBitmap(Side(h.width), Side(h.height), h.bitCount % 33,
                                         kCompressions[h.compression % OUTPUT_FUZZ_COMPRESSIONS]);
    const size_t rows = (size_t)DibRowBytes(output.biWidth, output.biBitCount) *
                        (size_t)(output.biHeight < 0 ? -output.biHeight : output.biHeight);
    size_t stated = 0;
    switch (h.sizeRule % OUTPUT_FUZZ_SIZE_RULES) {
        case OUTPUT_FUZZ_SIZE_ROWS: stated = rows; break;
        case OUTPUT_FUZZ_SIZE_SHORT: stated = rows > h.shortBy ? rows - h.shortBy : 1; break;
        case OUTPUT_FUZZ_SIZE_LONGER: stated = rows + h.shortBy; break;
        default: break;
    }
    output.biSizeImage = (DWORD)stated;
    const bool rgb = output.biCompression == BI_RGB && output.biBitCount == 24;
    // The fields' samples: woven at the stream's own size, or refused.
    const bool samples = output.biCompression == mmioFOURCC('Y', 'U', 'Y', '2') && output.biBitCount == 16;
    const bool decodable = rgb || samples;

    const DWORD_PTR id = OpenFuzzInstance();
    FUZZ_CHECK(id != 0);
    if (!(h.flags & OUTPUT_FUZZ_FLAG_NO_BEGIN)) {
        BITMAPINFOHEADER begun = output;
        if (h.flags & OUTPUT_FUZZ_FLAG_BEGIN_24) {
            begun.biCompression = BI_RGB;
            begun.biBitCount = 24;
        }
        LRESULT begin = SendToCodec(id, ICM_DECOMPRESS_BEGIN, &input, &begun);
        // The negotiation takes a 24-bit BI_RGB bitmap of any size, a 16-bit
        // YUY2 one of the stream format's size, and nothing else.
        const bool beganRgb = begun.biCompression == BI_RGB && begun.biBitCount == 24;
        const bool beganSamples = begun.biCompression == mmioFOURCC('Y', 'U', 'Y', '2') && begun.biBitCount == 16 &&
                                  begun.biWidth > 0 && begun.biWidth % 2 == 0 &&
                                  begun.biWidth == input.header.biWidth && begun.biHeight != 0 &&
                                  DibLineCount(begun.biHeight) == DibLineCount(input.header.biHeight);
        if (!beganRgb && !beganSamples) FUZZ_CHECK(begin == ICERR_BADFORMAT);
    }
    GuardedBuffer bitmap(stated ? stated : rows);
    const int frames = (h.flags & OUTPUT_FUZZ_FLAG_TWO_FRAMES) ? 2 : 1;
    for (int f = 0; f < frames; ++f) {
        ICDECOMPRESS request;
        memset(&request, 0, sizeof request);
        request.lpbiInput = &input.header;
        request.lpInput = frame.data();
        request.lpbiOutput = &output;
        request.lpOutput = bitmap.data();
        const bool before = bitmap.Untouched();
        LRESULT result = SendToCodec(id, ICM_DECOMPRESS, &request, (const void*)(uintptr_t)sizeof request);
        FUZZ_CHECK(bitmap.GuardIntact());
        if (!decodable) FUZZ_CHECK(result == ICERR_BADFORMAT);
        if (result == ICERR_BADFORMAT && before) FUZZ_CHECK(bitmap.Untouched());
    }
    SendToCodec(id, ICM_DECOMPRESS_END, nullptr, nullptr);
    SendToCodec(id, DRV_CLOSE, nullptr, nullptr);
    return 0;
}
