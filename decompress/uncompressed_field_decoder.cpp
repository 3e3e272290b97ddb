// One field of uncompressed 4:2:2 samples (Cb, Y0, Cr, Y1 per pixel pair)
// turned back into blue, green, red picture lines.
#include <stddef.h>
#include <string.h>

#include "decompress/decoder_kernels.h"
#include "decompress/field_decoders.h"
#include "format/frame_layout.h"

void DecodeUncompressedField(FIELD_DECODE_PARAMS* params) {
    const int32_t width = params->codedWidth;
    const int32_t skip = params->skipLines > 0 ? params->skipLines : 0;
    if (width <= 0 || params->codedLines <= skip) return;
    const size_t lineBytes = (size_t)width * 2;
    const int32_t pairs = (params->storeWidth < width ? params->storeWidth : width) / 2;
    if (pairs <= 0) return;

    // Only lines that lie wholly inside the frame are decoded; a short frame
    // leaves the rest of the field as the picture held it.
    const uint8_t* frameEnd = params->frameStart + params->sourceSize;
    if (params->source < params->frameStart || params->source >= frameEnd) {
        NoteFieldDamage(params->verdict, FIELD_OUTSIDE_FRAME, 0);
        return;
    }
    const size_t available = (size_t)(frameEnd - params->source);
    // The field's lines, then its end mark: a frame that ends before them
    // or holds other bytes there is damaged.
    const size_t fieldBytes = lineBytes * (size_t)params->codedLines;
    if (available < fieldBytes + UNCOMPRESSED_END_MARK_SIZE)
        NoteFieldDamage(params->verdict, FIELD_OUTSIDE_FRAME, (uint32_t)(available / lineBytes));
    else if (memcmp(params->source + fieldBytes, g_UncompressedEndMark, UNCOMPRESSED_END_MARK_SIZE) != 0)
        NoteFieldDamage(params->verdict, FIELD_NO_END_MARK, (uint32_t)params->codedLines);
    int64_t lastLine = params->codedLines;
    if ((int64_t)(available / lineBytes) < lastLine) lastLine = (int64_t)(available / lineBytes);
    if (lastLine - skip > params->storeLines) lastLine = skip + (int64_t)params->storeLines;

    if (params->verdict && lastLine > 0) params->verdict->decoded = (uint32_t)lastLine;
    const uint8_t* in = params->source + lineBytes * (size_t)skip;
    if (params->output != FIELD_OUTPUT_BGR24) {
        // The field's samples are the output already: Cb Y Cr Y as they
        // are, or each pair turned to Y Cb Y Cr.
        for (int64_t line = skip; line < lastLine; ++line) {
            if (params->output == FIELD_OUTPUT_UYVY) {
                memcpy(params->destination, in, (size_t)pairs * 4);
            } else {
                uint8_t* out = params->destination;
                for (int32_t p = 0; p < pairs; ++p, out += 4) {
                    out[0] = in[4 * p + 1];
                    out[1] = in[4 * p];
                    out[2] = in[4 * p + 3];
                    out[3] = in[4 * p + 2];
                }
            }
            in += lineBytes;
            params->destination += params->fieldPitch;
        }
        return;
    }
    const DECODER_KERNELS& kernels = DecoderKernels();
    for (int64_t line = skip; line < lastLine; ++line) {
        kernels.decodeUncompressedLine(in, pairs, params->destination);
        in += lineBytes;
        params->destination += params->fieldPitch;
    }
}
