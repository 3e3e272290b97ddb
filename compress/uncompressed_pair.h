// One pixel pair of a "1:1" field in double precision, exactly as the
// stored bytes are defined; files that include this are built without
// contracting a multiplication and an addition into one rounding.
#pragma once

#include <stdint.h>

#include "compress/vector_target.h"

// Samples stop at 254 so that the byte FF appears only in the end mark.
VEXA_ALWAYS_INLINE uint8_t LimitSample(double v) {
    if (v < 0.0) v = 0.0;
    if (v > 254.0) v = 254.0;
    return (uint8_t)v;
}

// Cb, Y1, Cr, Y2 of two pixels; the chroma comes from the first one only.
VEXA_ALWAYS_INLINE void EncodeUncompressedPair(double r1, double g1, double b1, double r2, double g2, double b2,
                                               uint8_t* out) {
    double y1 = 0.299 * r1 + 0.587 * g1 + 0.114 * b1 + 0.5;
    double y2 = 0.299 * r2 + 0.587 * g2 + 0.114 * b2 + 0.5;
    double cb = 0.5 * b1 - (0.1687 * r1 + 0.3313 * g1) + 128.5;
    double cr = 0.5 * r1 - 0.4187 * g1 - 0.0813 * b1 + 128.5;
    out[0] = LimitSample(cb);
    out[1] = LimitSample(y1);
    out[2] = LimitSample(cr);
    out[3] = LimitSample(y2);
}
