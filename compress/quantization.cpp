#include "compress/quantization.h"

#include "format/jpeg_tables.h"

void PrepareQuantDivisors(const uint16_t zigzagSteps[64], QUANT_DIVISORS* divisors) {
    for (int k = 0; k < 64; ++k) {
        uint32_t q = zigzagSteps[k] ? zigzagSteps[k] : 1u;
        int natural = g_ZigzagToNatural[k];
        divisors->bias[natural] = 9u * q;
        divisors->reciprocal[natural] = (uint32_t)((1ull << 32) / (16u * q)) + 1u;
    }
}

void QuantizeBlock(const int32_t coefficients[64], const QUANT_DIVISORS& divisors,
                   int16_t quantized[64]) {
    for (int i = 0; i < 64; ++i) {
        int32_t c = coefficients[i];
        uint32_t magnitude = (uint32_t)(c < 0 ? -c : c);
        uint32_t x = 2u * magnitude + divisors.bias[i];
        int32_t r = (int32_t)(((uint64_t)x * divisors.reciprocal[i]) >> 32);
        quantized[i] = (int16_t)(c < 0 ? -r : r);
    }
}
