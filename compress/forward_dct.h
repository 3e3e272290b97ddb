// The accurate integer forward DCT of one 8 x 8 block.
#pragma once

#include <stdint.h>

// Level-shifts 8 rows of 8 samples (rowStride bytes apart) by -128 into
// block, natural order.
void LoadShiftedBlock(const uint8_t* samples, int rowStride, int32_t block[64]);

// In place, natural order. The results are 8 times the orthonormal DCT
// coefficients, computed in 13-bit fixed point with 2 extra bits kept
// between the row and the column pass.
void ForwardDctIslow(int32_t block[64]);
