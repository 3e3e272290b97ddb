#include "format/resample.h"

#include <string.h>

bool ResamplePicture(const uint8_t* source, uint8_t* destination, int sourceHeight, int sourceWidth,
                     int destinationHeight, int destinationWidth, int bytesPerPixel,
                     size_t sourceStride, size_t destinationStride) {
    if (!source || !destination || sourceHeight <= 0 || sourceWidth <= 0 ||
        destinationHeight <= 0 || destinationWidth <= 0 || bytesPerPixel <= 0)
        return false;
    const size_t pixelBytes = (size_t)bytesPerPixel;
    if (sourceStride < (size_t)sourceWidth * pixelBytes ||
        destinationStride < (size_t)destinationWidth * pixelBytes)
        return false;
    for (int y = 0; y < destinationHeight; ++y) {
        // 64-bit products: a line index times a height can pass 2^31.
        const size_t sourceLine = (size_t)((int64_t)y * sourceHeight / destinationHeight);
        const uint8_t* from = source + sourceLine * sourceStride;
        uint8_t* to = destination + (size_t)y * destinationStride;
        for (int x = 0; x < destinationWidth; ++x) {
            const size_t sourcePixel = (size_t)((int64_t)x * sourceWidth / destinationWidth);
            memcpy(to + (size_t)x * pixelBytes, from + sourcePixel * pixelBytes, pixelBytes);
        }
    }
    return true;
}
