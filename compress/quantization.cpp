/*
 * Turns a zigzag list of quantization steps into natural-order constants, so that quantizing
 * multiplies and shifts instead of dividing.
 */
#include "compress/quantization.h"

#include "format/jpeg_tables.h"

void PrepareQuantDivisors(const uint16_t zigzagSteps[64], QUANT_DIVISORS* divisors) {
    for (int k = 0; k < 64; ++k) {
        // A step of 0 would divide by zero in the reciprocal and the multiplier.
        uint32_t q = zigzagSteps[k] ? zigzagSteps[k] : 1u;
        int natural = g_ZigzagToNatural[k];
        divisors->bias[natural] = 9u * q;
        divisors->reciprocal[natural] = (uint32_t)((1ull << 32) / (16u * q)) + 1u;
        const uint32_t step = 8u * q;
        int s = 0;
        while ((2u << s) < step) ++s;  // 2^s < step <= 2^(s+1)
        const int row = natural / 8, column = natural % 8;
        for (int copy = 0; copy < 2; ++copy) {
            divisors->halfBias[row][8 * copy + column] = (uint16_t)(9u * q / 2);
            // With q = 1, step is 8 and s is 2, giving multiplier 2^18 / 8 = 32768 and shifter
            // 2^14 = 16384.
            divisors->multiplier[row][8 * copy + column] = (uint16_t)(((1u << (16 + s)) + step - 1) / step);
            divisors->shifter[row][8 * copy + column] = (uint16_t)(1u << (16 - s));
        }
    }
}
