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
//
// The vector paths divide in 16-bit lanes. For whole numbers u the same
// quotient is floor((u + floor(9q / 2)) / 8q): u + 9q / 2 exceeds the whole
// number u + floor(9q / 2) by at most one half, so both reach each multiple
// of 8q together. With x = |c| + floor(9q / 2) (below 2^15 for every |c|
// below 2^14), floor(x / 8q) is floor(floor(x m / 2^16) k / 2^16), where
// m = ceil(2^(16+s) / 8q) and k = 2^(16-s) for the s with
// 2^s < 8q <= 2^(s+1). The second product is a shift by s that differs per
// position; both fit 16 bits. Each row of eight is stored twice over, so
// that a 256-bit register loads it for two blocks side by side.
struct QUANT_DIVISORS {
    uint32_t bias[64];            // 9q
    uint32_t reciprocal[64];      // floor(2^32 / 16q) + 1
    uint16_t halfBias[8][16];     // floor(9q / 2), each row twice
    uint16_t multiplier[8][16];   // m
    uint16_t shifter[8][16];      // k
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
