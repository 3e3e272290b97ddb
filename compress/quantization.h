// The codec's coefficient quantizer. It rounds twice: first the coefficient
// (8 times the true DCT value) divided by the step, to the nearest integer
// with halves upward; then that quotient divided by 8, with (t + 4) / 8.
// Against a one-step rounding of c / 8q this rounds away from zero where the
// fraction of |c| / 8q lies in [7/16, 1/2).
#pragma once

#include <stdint.h>

#include "compress/vector_target.h"

// Per-position constants for one quantization table, natural order. The two
// roundings fold into one exact division,
//   r = floor((2|c| + 9q) / 16q),
// done as a multiplication by a 32-bit reciprocal that is exact for every
// |c| below 2^15.
struct QUANT_DIVISORS {
    uint32_t bias[64];        // 9q
    uint32_t reciprocal[64];  // floor(2^32 / 16q) + 1
};

// From 64 step values in the zigzag order a DQT segment stores them; a step
// of 0 counts as 1.
void PrepareQuantDivisors(const uint16_t zigzagSteps[64], QUANT_DIVISORS* divisors);

// Quantizes 64 coefficients in natural order.
VEXA_ALWAYS_INLINE void QuantizeBlock(const int32_t* __restrict coefficients, const QUANT_DIVISORS& divisors,
                                      int16_t* __restrict quantized) {
    for (int i = 0; i < 64; ++i) {
        int32_t c = coefficients[i];
        uint32_t magnitude = (uint32_t)(c < 0 ? -c : c);
        uint32_t x = 2u * magnitude + divisors.bias[i];
        int32_t r = (int32_t)(((uint64_t)x * divisors.reciprocal[i]) >> 32);
        quantized[i] = (int16_t)(c < 0 ? -r : r);
    }
}
