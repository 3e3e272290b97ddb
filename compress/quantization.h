// The codec's coefficient quantizer. It rounds twice: first the coefficient
// (8 times the true DCT value) divided by the step, to the nearest integer
// with halves upward; then that quotient divided by 8, with (t + 4) / 8.
// Against a one-step rounding of c / 8q this rounds away from zero where the
// fraction of |c| / 8q lies in [7/16, 1/2).
#pragma once

#include <stdint.h>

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
void QuantizeBlock(const int32_t coefficients[64], const QUANT_DIVISORS& divisors,
                   int16_t quantized[64]);
