// Nearest-neighbour resampling of a picture to another size, used by the
// compressor (input of another size than the stream) and the decompressor
// (bitmap of another size than the frame).
#pragma once

#include <stddef.h>
#include <stdint.h>

// Copies destinationHeight lines of destinationWidth pixels into destination,
// each pixel of bytesPerPixel bytes taken from source pixel
// x * sourceWidth / destinationWidth of source line
// y * sourceHeight / destinationHeight (integer divisions). Lines keep their
// memory order, so a bottom-up picture stays bottom-up. Lines are the given
// strides apart; the bytes between the last pixel and the next line are not
// touched. The call reads only sourceHeight lines of sourceStride bytes and
// writes only destinationHeight lines of destinationStride bytes; it does
// nothing and answers false when a size is not positive or a stride is
// shorter than its line of pixels.
bool ResamplePicture(const uint8_t* source, uint8_t* destination, int sourceHeight, int sourceWidth,
                     int destinationHeight, int destinationWidth, int bytesPerPixel,
                     size_t sourceStride, size_t destinationStride);

// The same with the lines of either picture walked by a signed step: line n
// of the source is at source + n * sourceStep, likewise the destination's.
// Lines are counted from the bottom of the picture, so a top-down bitmap is
// walked from its last stored line with a negative step and comes out, or
// is read, exactly as its bottom-up twin.
bool ResamplePictureLines(const uint8_t* source, ptrdiff_t sourceStep, int sourceHeight, int sourceWidth,
                          uint8_t* destination, ptrdiff_t destinationStep, int destinationHeight,
                          int destinationWidth, int bytesPerPixel);
