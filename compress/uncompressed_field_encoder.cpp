// The "1:1" fields: 4:2:2 samples stored as they are, computed in floating
// point from each pixel pair, the chroma from the pair's first pixel only.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "compress/field_encoder.h"
#include "compress/sample_rows.h"
#include "format/frame_layout.h"

namespace {

// Samples stop at 254 so that the byte FF appears only in the end mark.
inline uint8_t LimitSample(double v) {
    if (v < 0.0) v = 0.0;
    if (v > 254.0) v = 254.0;
    return (uint8_t)v;
}

}  // namespace

void EncodeUncompressedField(FIELD_JOB* job) {
    const int width = job->width;
    const int lines = job->lines;
    const uint8_t blankLuma = job->mapLevels ? UNCOMPRESSED_BLANK_LUMA_VIDEO : 0;
    std::vector<uint8_t> planes((size_t)width * 3);
    uint8_t* red = planes.data();
    uint8_t* green = red + width;
    uint8_t* blue = green + width;
    uint8_t* out = job->cursor;
    for (int n = 0; n < lines; ++n) {
        uint8_t* line = out + (size_t)n * width * 2;
        if (n < job->blankLines) {
            for (int i = 0; i < width; ++i) {
                line[2 * i] = UNCOMPRESSED_BLANK_CHROMA;
                line[2 * i + 1] = blankLuma;
            }
            continue;
        }
        FetchPictureLine(job->source, width, job->bytesPerPixel, job->mapLevels, red, green, blue);
        for (int k = 0; k < width / 2; ++k) {
            double r1 = red[2 * k], g1 = green[2 * k], b1 = blue[2 * k];
            double r2 = red[2 * k + 1], g2 = green[2 * k + 1], b2 = blue[2 * k + 1];
            double y1 = 0.299 * r1 + 0.587 * g1 + 0.114 * b1 + 0.5;
            double y2 = 0.299 * r2 + 0.587 * g2 + 0.114 * b2 + 0.5;
            double cb = 0.5 * b1 - (0.1687 * r1 + 0.3313 * g1) + 128.5;
            double cr = 0.5 * r1 - 0.4187 * g1 - 0.0813 * b1 + 128.5;
            line[4 * k] = LimitSample(cb);
            line[4 * k + 1] = LimitSample(y1);
            line[4 * k + 2] = LimitSample(cr);
            line[4 * k + 3] = LimitSample(y2);
        }
        // An odd width leaves a last pixel without a partner; its two bytes
        // are written blank rather than left as they were.
        if (width % 2) {
            line[2 * width - 2] = UNCOMPRESSED_BLANK_CHROMA;
            line[2 * width - 1] = blankLuma;
        }
        job->source += job->sourceStep;
    }
    uint8_t* mark = out + (size_t)lines * width * 2;
    memcpy(mark, g_UncompressedEndMark, UNCOMPRESSED_END_MARK_SIZE);
    const uint32_t size = (uint32_t)UncompressedFieldSize(width, lines);
    job->cursor += size;
    job->written += size;
}
