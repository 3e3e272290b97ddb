// One field of uncompressed 4:2:2 samples (Cb, Y0, Cr, Y1 per pixel pair)
// turned back into blue, green, red picture lines.
#include <stddef.h>

#include "decompress/field_decoders.h"

namespace {

// A value below 0 becomes 0, above 255 becomes 255; the 0.5 already added
// makes the truncation a rounding.
inline uint8_t SampleToByte(double value) {
    if (value < 0.0) return 0;
    if (value > 255.0) return 255;
    return (uint8_t)value;
}

}  // namespace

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
    if (params->source < params->frameStart || params->source >= frameEnd) return;
    const size_t available = (size_t)(frameEnd - params->source);
    int64_t lastLine = params->codedLines;
    if ((int64_t)(available / lineBytes) < lastLine) lastLine = (int64_t)(available / lineBytes);
    if (lastLine - skip > params->storeLines) lastLine = skip + (int64_t)params->storeLines;

    const uint8_t* in = params->source + lineBytes * (size_t)skip;
    for (int64_t line = skip; line < lastLine; ++line) {
        uint8_t* out = params->destination;
        const uint8_t* pair = in;
        for (int32_t p = 0; p < pairs; ++p, pair += 4, out += 6) {
            // The colour-difference products are shared by both pixels.
            const double cr = pair[2] - 128.0;
            const double cb = pair[0] - 128.0;
            const double red = cr * 1.402;
            const double green1 = cb * 0.34414;
            const double green2 = cr * 0.7141;
            const double blue = cb * 1.772;
            const double y0 = pair[1];
            const double y1 = pair[3];
            out[0] = SampleToByte((blue + y0) + 0.5);
            out[1] = SampleToByte(((y0 - green1) - green2) + 0.5);
            out[2] = SampleToByte((red + y0) + 0.5);
            out[3] = SampleToByte((blue + y1) + 0.5);
            out[4] = SampleToByte(((y1 - green1) - green2) + 0.5);
            out[5] = SampleToByte((red + y1) + 0.5);
        }
        in += lineBytes;
        params->destination += params->fieldPitch;
    }
}
