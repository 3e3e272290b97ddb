// The "1:1" fields: 4:2:2 samples stored as they are, computed in floating
// point from each pixel pair, the chroma from the pair's first pixel only.
#include <string.h>

#include "compress/encoder_kernels.h"
#include "compress/field_encoder.h"
#include "format/frame_layout.h"

void EncodeUncompressedField(FIELD_JOB* job) {
    const int width = job->width;
    const int lines = job->lines;
    const uint8_t blankLuma = job->mapLevels ? UNCOMPRESSED_BLANK_LUMA_VIDEO : 0;
    const ENCODER_KERNELS& kernels = EncoderKernels();
    WORK_BUFFER own = {nullptr, 0};
    WORK_BUFFER* buffer = job->work ? job->work : &own;
    uint8_t* work = GrowWorkBuffer(buffer, (size_t)width * 7 + kKernelSlack);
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
        kernels.encodeUncompressedLine(job->source, width, job->bytesPerPixel, job->mapLevels, line, work);
        // An odd width leaves a last pixel without a partner; its two bytes
        // are written blank rather than left as they were.
        if (width % 2) {
            line[2 * width - 2] = UNCOMPRESSED_BLANK_CHROMA;
            line[2 * width - 1] = blankLuma;
        }
        job->source += job->sourceStep;
    }
    FreeWorkBuffer(&own);
    uint8_t* mark = out + (size_t)lines * width * 2;
    memcpy(mark, g_UncompressedEndMark, UNCOMPRESSED_END_MARK_SIZE);
    const uint32_t size = (uint32_t)UncompressedFieldSize(width, lines);
    job->cursor += size;
    job->written += size;
}
