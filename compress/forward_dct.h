// The accurate integer forward DCT of one 8 x 8 block. Inline, so that each
// variant of the block-row coder compiles it for its own instruction set.
#pragma once

#include <stdint.h>

#include "compress/vector_target.h"

// The factorisation of the 8-point DCT by Loeffler, Ligtenberg and Moschytz:
// 12 multiplications and 32 additions per line. The rotations use these
// constants, each the nearest integer to the real value times 2^13.
namespace forward_dct {

const int kConstBits = 13;
const int kPass1Bits = 2;

const int32_t FIX_0_298631336 = 2446;
const int32_t FIX_0_390180644 = 3196;
const int32_t FIX_0_541196100 = 4433;
const int32_t FIX_0_765366865 = 6270;
const int32_t FIX_0_899976223 = 7373;
const int32_t FIX_1_175875602 = 9633;
const int32_t FIX_1_501321110 = 12299;
const int32_t FIX_1_847759065 = 15137;
const int32_t FIX_1_961570560 = 16069;
const int32_t FIX_2_053119869 = 16819;
const int32_t FIX_2_562915447 = 20995;
const int32_t FIX_3_072711026 = 25172;

// Shift right by n, rounding halves upward.
VEXA_ALWAYS_INLINE int32_t Descale(int32_t x, int n) { return (x + (1 << (n - 1))) >> n; }

// One 8-point transform over the elements p[0], p[kStride], ... p[7 kStride].
// Outputs 0 and 4 are scaled by kEvenShift bits (left when positive, right
// with rounding when negative); the rotated outputs are descaled by
// kRotatedBits.
template <int kStride, int kEvenShift, int kRotatedBits>
VEXA_ALWAYS_INLINE void Transform8(int32_t* p) {
    int32_t tmp0 = p[0 * kStride] + p[7 * kStride];
    int32_t tmp7 = p[0 * kStride] - p[7 * kStride];
    int32_t tmp1 = p[1 * kStride] + p[6 * kStride];
    int32_t tmp6 = p[1 * kStride] - p[6 * kStride];
    int32_t tmp2 = p[2 * kStride] + p[5 * kStride];
    int32_t tmp5 = p[2 * kStride] - p[5 * kStride];
    int32_t tmp3 = p[3 * kStride] + p[4 * kStride];
    int32_t tmp4 = p[3 * kStride] - p[4 * kStride];

    // Even part.
    int32_t tmp10 = tmp0 + tmp3;
    int32_t tmp13 = tmp0 - tmp3;
    int32_t tmp11 = tmp1 + tmp2;
    int32_t tmp12 = tmp1 - tmp2;
    if (kEvenShift >= 0) {
        p[0 * kStride] = (tmp10 + tmp11) * (1 << kEvenShift);
        p[4 * kStride] = (tmp10 - tmp11) * (1 << kEvenShift);
    } else {
        p[0 * kStride] = Descale(tmp10 + tmp11, -kEvenShift);
        p[4 * kStride] = Descale(tmp10 - tmp11, -kEvenShift);
    }
    int32_t z1 = (tmp12 + tmp13) * FIX_0_541196100;
    p[2 * kStride] = Descale(z1 + tmp13 * FIX_0_765366865, kRotatedBits);
    p[6 * kStride] = Descale(z1 - tmp12 * FIX_1_847759065, kRotatedBits);

    // Odd part.
    z1 = tmp4 + tmp7;
    int32_t z2 = tmp5 + tmp6;
    int32_t z3 = tmp4 + tmp6;
    int32_t z4 = tmp5 + tmp7;
    int32_t z5 = (z3 + z4) * FIX_1_175875602;
    tmp4 *= FIX_0_298631336;
    tmp5 *= FIX_2_053119869;
    tmp6 *= FIX_3_072711026;
    tmp7 *= FIX_1_501321110;
    z1 *= -FIX_0_899976223;
    z2 *= -FIX_2_562915447;
    z3 = z3 * -FIX_1_961570560 + z5;
    z4 = z4 * -FIX_0_390180644 + z5;
    p[7 * kStride] = Descale(tmp4 + z1 + z3, kRotatedBits);
    p[5 * kStride] = Descale(tmp5 + z2 + z4, kRotatedBits);
    p[3 * kStride] = Descale(tmp6 + z2 + z3, kRotatedBits);
    p[1 * kStride] = Descale(tmp7 + z1 + z4, kRotatedBits);
}

}  // namespace forward_dct

// Level-shifts 8 rows of 8 samples (rowStride bytes apart) by -128 into
// block, natural order.
VEXA_ALWAYS_INLINE void LoadShiftedBlock(const uint8_t* __restrict samples, int rowStride,
                                         int32_t* __restrict block) {
    for (int r = 0; r < 8; ++r) {
        const uint8_t* row = samples + (long)r * rowStride;
        for (int c = 0; c < 8; ++c) block[r * 8 + c] = (int32_t)row[c] - 128;
    }
}

// In place, natural order. The results are 8 times the orthonormal DCT
// coefficients, computed in 13-bit fixed point with 2 extra bits kept
// between the row and the column pass.
VEXA_ALWAYS_INLINE void ForwardDctIslow(int32_t block[64]) {
    using namespace forward_dct;
    // Rows: results keep kPass1Bits more bits than the outputs need.
    for (int r = 0; r < 8; ++r) Transform8<1, kPass1Bits, kConstBits - kPass1Bits>(block + r * 8);
    // Columns: the extra bits go, leaving the overall factor of 8.
    for (int c = 0; c < 8; ++c) Transform8<8, -kPass1Bits, kConstBits + kPass1Bits>(block + c);
}
