// ICM_COMPRESS_QUERY, ICM_COMPRESS_GET_FORMAT and ICM_COMPRESS_GET_SIZE: any
// RGB input of a supported depth is accepted at any size; the output format
// follows from the current resolution alone.
#include <string.h>

#include "compress/compress.h"
#include "compress/compress_internal.h"
#include "format/codec_format.h"
#include "format/resolution_table.h"
#include "settings/settings.h"

std::atomic<uint32_t> g_LastFieldSize{0};

bool IsAcceptedCompressInput(const BITMAPINFOHEADER* input) {
    return input && input->biCompression == BI_RGB &&
           (input->biBitCount == 16 || input->biBitCount == 24 || input->biBitCount == 32);
}

bool IsAcceptedCompressOutput(const BITMAPINFOHEADER* output) {
    return output->biBitCount == 24 && output->biCompression == FOURCC_TQXN;
}

bool FrameBoundFits(const BITMAPINFOHEADER* output) { return CompressedFrameBound(output) <= MAX_FRAME_BOUND; }

LRESULT QueryCompress(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
    if (!IsAcceptedCompressInput(input)) return ICERR_BADFORMAT;
    if (!output) return ICERR_OK;
    return IsAcceptedCompressOutput(output) && FrameBoundFits(output) ? ICERR_OK : ICERR_BADFORMAT;
}

LRESULT GetCompressFormat(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output) {
    if (!IsAcceptedCompressInput(input)) return ICERR_BADFORMAT;
    if (!output) {
        // A host asks for the size when it starts a new stream: the first
        // field of that stream has no field before it.
        g_LastFieldSize = 0;
        return CODEC_FORMAT_SIZE;
    }
    // The resolution and its name from one reading of the settings, which
    // another instance may change meanwhile.
    const CODEC_SETTINGS settings = CopySettings();
    const RESOLUTION_ENTRY* row = CompressRow(settings.compressIndex);
    if (!row) return ICERR_BADFORMAT;
    CODEC_FORMAT* format = (CODEC_FORMAT*)output;
    BITMAPINFOHEADER& h = format->header;
    h.biSize = CODEC_FORMAT_SIZE;
    h.biWidth = row->width;
    h.biHeight = row->fieldsPerFrame * row->fieldHeight;
    h.biXPelsPerMeter = 0;
    h.biYPelsPerMeter = 0;
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    h.biPlanes = 1;
    h.biCompression = FOURCC_TQXN;
    h.biBitCount = 24;
    // A nominal size, from the input's geometry (a top-down input counts
    // by its line count).
    h.biSizeImage = DibRowBytes(input->biWidth, 24) * (uint32_t)DibLineCount(input->biHeight) + 2048u;
    format->biExtDataOffset = offsetof(CODEC_FORMAT, jpeg);
    format->jpeg.JPEGSize = sizeof(JPEGINFOHEADER);
    format->jpeg.JPEGProcess = JPEG_PROCESS_BASELINE;
    format->jpeg.JPEGColorSpaceID = JPEG_YCbCr;
    format->jpeg.JPEGBitsPerSample = 8;
    format->jpeg.JPEGHSubSampling = 2;
    format->jpeg.JPEGVSubSampling = 1;
    if (LoadStringA(g_hModule, (UINT)settings.choice, format->resolutionName, RESOLUTION_NAME_LIMIT) <= 0)
        return ICERR_OK;
    format->resolutionCode = row->code;
    format->videoStandard = IsNtscRow(*row) ? 1 : 2;
    return ICERR_OK;
}

uint64_t CompressedFrameBound(const BITMAPINFOHEADER* output) {
    uint64_t a = (uint64_t)DibRowBytes(output->biWidth, 24) * (uint32_t)output->biHeight;
    return a + a / 10u + 2048u;
}

LRESULT GetCompressSize(const BITMAPINFOHEADER*, const BITMAPINFOHEADER* output) {
    // A bound beyond 32 bits is no buffer size a host can be told (nor
    // allocate): the format is refused, as the query and the begin refuse it.
    if (!output || !FrameBoundFits(output)) return 0;
    return (LRESULT)CompressedFrameBound(output);
}
