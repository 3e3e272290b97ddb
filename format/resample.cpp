/*
 * Resizes pictures by picking, for each destination pixel, one source pixel with integer
 * arithmetic. The unsigned-stride entry point only converts its strides and hands over to the
 * signed-step one, which does the checks and the copying.
 */
#include "format/resample.h"

#include <string.h>

namespace {

// Negating as unsigned stays defined even for the most negative step.
size_t StepLength(ptrdiff_t step) { return step < 0 ? (size_t)0 - (size_t)step : (size_t)step; }

}  // namespace

bool ResamplePictureLines(const uint8_t* source, ptrdiff_t sourceStep, int sourceHeight, int sourceWidth,
                          uint8_t* destination, ptrdiff_t destinationStep, int destinationHeight,
                          int destinationWidth, int bytesPerPixel) {
    if (!source || !destination || sourceHeight <= 0 || sourceWidth <= 0 ||
        destinationHeight <= 0 || destinationWidth <= 0 || bytesPerPixel <= 0)
        return false;
    const size_t pixelBytes = (size_t)bytesPerPixel;
    // This also rejects a step of 0, as a line is at least one byte long.
    if (StepLength(sourceStep) < (size_t)sourceWidth * pixelBytes ||
        StepLength(destinationStep) < (size_t)destinationWidth * pixelBytes)
        return false;
    for (int y = 0; y < destinationHeight; ++y) {
        // 64-bit products: a line index times a height can pass 2^31.
        const ptrdiff_t sourceLine = (ptrdiff_t)((int64_t)y * sourceHeight / destinationHeight);
        const uint8_t* from = source + sourceLine * sourceStep;
        uint8_t* to = destination + (ptrdiff_t)y * destinationStep;
        for (int x = 0; x < destinationWidth; ++x) {
            // Shrinking 4 pixels to 2 takes 0 and 2; growing 2 to 4 takes 0, 0, 1, 1. As x stays
            // below destinationWidth, the result stays below sourceWidth.
            const size_t sourcePixel = (size_t)((int64_t)x * sourceWidth / destinationWidth);
            memcpy(to + (size_t)x * pixelBytes, from + sourcePixel * pixelBytes, pixelBytes);
        }
    }
    return true;
}

bool ResamplePicture(const uint8_t* source, uint8_t* destination, int sourceHeight, int sourceWidth,
                     int destinationHeight, int destinationWidth, int bytesPerPixel,
                     size_t sourceStride, size_t destinationStride) {
    // A larger stride would turn negative in the cast and walk the lines backwards.
    if (sourceStride > (size_t)PTRDIFF_MAX || destinationStride > (size_t)PTRDIFF_MAX) return false;
    return ResamplePictureLines(source, (ptrdiff_t)sourceStride, sourceHeight, sourceWidth, destination,
                                (ptrdiff_t)destinationStride, destinationHeight, destinationWidth,
                                bytesPerPixel);
}
