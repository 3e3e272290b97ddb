// ICM_DECOMPRESS_QUERY and ICM_DECOMPRESS_GET_FORMAT: a TQXn stream in,
// 24-bit BI_RGB bitmaps or the fields' own 4:2:2 samples out.
#include <stdio.h>
#include <string.h>

#include "decompress/decompress.h"
#include "diagnostics/diagnostics.h"
#include "format/codec_format.h"
#include "format/resolution_table.h"
#include "settings/settings.h"

namespace {

#define OUTPUT_BIT_COUNT 24
#define SAMPLES_BIT_COUNT 16

bool IsAcceptedStreamCode(DWORD compression) {
    return compression == FOURCC_TQXN || compression == FOURCC_JPEG_ALTERNATE;
}

bool IsSamplesCode(DWORD compression) { return compression == FOURCC_YUY2 || compression == FOURCC_UYVY; }

// The samples are woven at the stream's own size, never resampled: the
// output names the input's width and line count, and whole pixel pairs.
bool HasStreamSize(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
    return output->biWidth > 0 && output->biWidth % 2 == 0 && output->biWidth == input->biWidth &&
           output->biHeight != 0 && DibLineCount(output->biHeight) == DibLineCount(input->biHeight);
}

}  // namespace

bool FindDecompressOutput(const BITMAPINFOHEADER* output, FIELD_OUTPUT* kind) {
    if (output->biCompression == BI_RGB && output->biBitCount == OUTPUT_BIT_COUNT) {
        *kind = FIELD_OUTPUT_BGR24;
        return true;
    }
    if (!IsSamplesCode(output->biCompression) || output->biBitCount != SAMPLES_BIT_COUNT) return false;
    *kind = output->biCompression == FOURCC_UYVY ? FIELD_OUTPUT_UYVY : FIELD_OUTPUT_YUY2;
    return true;
}

LRESULT DecompressQuery(CODEC_INSTANCE* instance, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
    if (!input) return ICERR_BADFORMAT;
    if (input->biBitCount != 24) return ICERR_BADFORMAT;
    if (!IsAcceptedStreamCode(input->biCompression)) return ICERR_BADFORMAT;
    if (input->biSize == CODEC_FORMAT_SIZE) {
        const CODEC_FORMAT* format = (const CODEC_FORMAT*)input;
        if (format->jpeg.JPEGProcess != JPEG_PROCESS_BASELINE || format->jpeg.JPEGColorSpaceID != JPEG_YCbCr ||
            format->jpeg.JPEGBitsPerSample != 8)
            return ICERR_BADFORMAT;
        // The stream's resolution: the instance's own, for the frames it
        // decodes from now on (a running sequence keeps the one it began
        // with), and the process's, which ICM_GETSTATE reports.
        const int32_t row = FindResolutionByCode(format->resolutionCode, format->videoStandard == 1);
        if (instance) {
            instance->decompression.queriedRow = row;
            instance->decompression.hasQueriedRow = 1;
        }
        StoreDecompressIndex(row);
    }
    if (!output) return ICERR_OK;

    char line[128];
    FIELD_OUTPUT kind;
    if (FindDecompressOutput(output, &kind)) {
        if (kind == FIELD_OUTPUT_BGR24) {
            snprintf(line, sizeof line, "Decompress query: RGB%i supported", OUTPUT_BIT_COUNT);
            AddMessage(line);
            return ICERR_OK;
        }
        if (HasStreamSize(input, output)) {
            snprintf(line, sizeof line, "Decompress query: %s supported", kind == FIELD_OUTPUT_UYVY ? "UYVY" : "YUY2");
            AddMessage(line);
            return ICERR_OK;
        }
    }
    snprintf(line, sizeof line, "Decompress query: OTHER:%8x unsupported", (unsigned)output->biCompression);
    AddMessage(line);
    return ICERR_BADFORMAT;
}

LRESULT DecompressGetFormat(CODEC_INSTANCE* instance, const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output) {
    LRESULT result = DecompressQuery(instance, input, nullptr);
    if (result != ICERR_OK) return result;
    if (!output) return sizeof(BITMAPINFOHEADER);
    // A host that wants the fields' samples says so by the compression it
    // leaves in the buffer; every other buffer gets the 24-bit offer.
    if (IsSamplesCode(output->biCompression)) {
        const DWORD compression = output->biCompression;
        const int64_t lines = DibLineCount(input->biHeight);
        memset(output, 0, sizeof(BITMAPINFOHEADER));
        output->biSize = sizeof(BITMAPINFOHEADER);
        output->biWidth = input->biWidth;
        output->biHeight = (LONG)lines;
        output->biPlanes = 1;
        output->biBitCount = SAMPLES_BIT_COUNT;
        output->biCompression = compression;
        output->biSizeImage = (DWORD)((uint64_t)(uint32_t)input->biWidth * 2u * (uint64_t)lines);
        return ICERR_OK;
    }
    memset(output, 0, sizeof(BITMAPINFOHEADER));
    output->biSize = sizeof(BITMAPINFOHEADER);
    output->biWidth = input->biWidth;
    output->biHeight = input->biHeight;
    output->biPlanes = 1;
    output->biBitCount = OUTPUT_BIT_COUNT;
    output->biCompression = BI_RGB;
    // Signed 32-bit as the host reads it back; wraps rather than traps for
    // sizes no bitmap can have.
    const uint32_t rowBytes = ((uint32_t)input->biWidth * 3u + 3u) & ~3u;
    output->biSizeImage = (DWORD)(rowBytes * (uint32_t)input->biHeight);
    return ICERR_OK;
}
