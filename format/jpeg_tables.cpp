/*
 * Supplies the constant JPEG tables and builds the pair of quantization tables that the header
 * template of a selectable resolution carries. A choice number becomes a resolution code through
 * g_ResolutionChoices, the code selects a rule, and the rule either copies a fixed set or scales
 * the typical tables. The typical tables are in natural order while the fixed sets and the results
 * are in zigzag order, so only the scaling path goes through g_ZigzagToNatural.
 */
#include "format/jpeg_tables.h"

#include <string.h>

#include "format/resolution_table.h"

// Each entry is row * 8 + column: position 2 holds 8, which is row 1, column 0. The values must
// stay a permutation of 0..63, or a scaled table would repeat one coefficient and lose another.
const uint8_t g_ZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

const uint8_t g_LuminanceQuantTable[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,
    12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,
    14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,
    24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101,
    72, 92, 95, 98, 112, 100, 103, 99,
};

const uint8_t g_ChrominanceQuantTable[64] = {
    17, 18, 24, 47, 99, 99, 99, 99,
    18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
};

namespace {

// Both DC tables share this list; they differ only in how many codes they have of each length.
const uint8_t kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// The order matters: symbols are handed to codes of rising length, as the counts in
// g_StandardHuffmanTables dictate. Those begin 0, 2, 1, so 0x01 and 0x02 get the 2-bit codes and
// 0x03 the 3-bit one.
const uint8_t kAcLuminanceSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

// Holds the same symbols as the luminance list, ranked differently: here 0x00 and 0x01 get the
// 2-bit codes.
const uint8_t kAcChrominanceSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

// Fixed quantization sets of the near-lossless resolutions, zigzag order.
struct FIXED_SET {
    // Already in zigzag order, so it is copied as it stands; sending it through g_ZigzagToNatural
    // would scramble it.
    uint8_t table0[64];
    uint8_t table1[64];
};

const FIXED_SET kSet2To1s = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
     1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
     2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
};

const FIXED_SET kSet4To1s = {
    {1, 1, 1, 3, 3, 3, 3, 3, 3, 3,  3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  3, 3, 4, 5, 4, 3,
     3, 3, 3, 3, 3, 3, 3, 3, 4, 7, 6, 6, 8, 4, 4, 3, 3, 3, 4, 4, 10, 6, 8, 11, 4, 3, 4, 12, 9, 10, 10, 10},
    {1,  1,  1,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  5,  4,  26, 26, 5,  5,  5,  4,  5,
     6,  6,  26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 5,  26, 26, 26, 26, 26, 26, 26, 26,
     26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26},
};

// Four rules point here (0x4C, 0x62, 0x97 and 0x98), so an edit changes the templates of all of
// them.
const FIXED_SET kSet2To1 = {
    {1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 4, 3, 2,
     2, 2, 2, 2, 2, 2, 2, 2, 3, 6, 4, 4, 6, 3, 3, 2, 2, 2, 3, 3, 8, 5, 6, 9, 3, 2, 3, 10, 7, 8, 8, 8},
    {1, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 8, 8, 4, 4, 4, 3, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8,
     8, 8, 8, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
};

// Shared by the interlaced 0x4D and the progressive 0x61.
const FIXED_SET kSet3To1 = {
    {2, 2, 2, 4, 4, 4,  4, 4, 4, 4,  4, 4, 4, 4, 4, 4, 4, 4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  5,  6,  5,  4,
     4, 4, 4, 4, 4, 4,  4, 4, 5, 10, 8, 8, 11, 5, 5, 4, 4, 4, 5, 6, 14, 9, 11, 16, 6, 4, 6, 17, 13, 14, 14, 14},
    {2,  2,  2,  5,  5,  5,  5,  6,  6,  5,  6,  6,  6,  6,  6,  36, 36, 7,  6,  6,  6,  6,
     8,  8,  36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 6,  36, 36, 36, 36, 36, 36, 36, 36,
     36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36},
};

// How the template tables of each resolution code are made. Standard-derived
// tables scale the typical tables by a factor given in hundredths.
struct TEMPLATE_QUANT_RULE {
    uint8_t code;
    int scaleHundredths;    // 0 for a fixed set
    bool chromaFromTable;   // table 1 positions 15..63 follow the typical table
    const FIXED_SET* set;
};

// Rows are found by code alone, so the NTSC and PAL choices of a resolution get the same tables. A
// row needs a set or a positive scale: with neither, the scaling path would clamp each entry to 1.
const TEMPLATE_QUANT_RULE kTemplateQuantRules[] = {
    {0x4E, 90, true, nullptr},    // 15:1s
    {0x4F, 0, false, &kSet4To1s},  // 4:1s
    {0x50, 0, false, &kSet2To1s},  // 2:1s
    {0x52, 66, false, nullptr},   // 20:1
    {0x4B, 52, false, nullptr},   // 10:1
    {0x4D, 0, false, &kSet3To1},   // 3:1
    {0x4C, 0, false, &kSet2To1},   // 2:1
    {0x66, 170, false, nullptr},  // 35:1p
    {0x68, 110, false, nullptr},  // 28:1p
    {0x67, 44, false, nullptr},   // 14:1p
    {0x61, 0, false, &kSet3To1},   // 3:1p
    {0x62, 0, false, &kSet2To1},   // 2:1p
    // The uncompressed resolutions carry templates too, though no field is
    // ever coded with them; they take the finest fixed set.
    {0x97, 0, false, &kSet2To1},
    {0x98, 0, false, &kSet2To1},
};

// value x scale rounded to the nearest integer, halves upward, within 1..255.
uint8_t ScaleTemplateValue(int value, int scaleHundredths) {
    // Adding 50 before the truncating division rounds: 16 at 90 gives 1490 / 100 = 14, and 15 at
    // 90, exactly 13.5, gives 1400 / 100 = 14.
    int scaled = (value * scaleHundredths + 50) / 100;
    // A quantization value is a divisor, so it must not become 0.
    if (scaled < 1) scaled = 1;
    // Large entries do pass a byte: 255 at 170 gives 434, which the cast below would otherwise cut
    // to 178.
    if (scaled > 255) scaled = 255;
    return (uint8_t)scaled;
}

}  // namespace

// In each row the counts must add up to symbolCount, since they decide how many symbols are
// consumed: 1 + 5 + 6 * 1 = 12 for the first DC table.
const HUFFMAN_SPEC g_StandardHuffmanTables[4] = {
    {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, kDcSymbols, 12},
    {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, kDcSymbols, 12},
    {0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}, kAcLuminanceSymbols, 162},
    {0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, kAcChrominanceSymbols, 162},
};

void ChoiceTemplateQuantTables(int choice, uint8_t table0[64], uint8_t table1[64]) {
    // Both tables are filled before anything can return, so a choice outside 1..28, or a code
    // without a rule, leaves valid tables of ones instead of unset memory.
    memset(table0, 1, 64);
    memset(table1, 1, 64);
    if (choice < 1 || choice > CHOICE_COUNT) return;
    uint8_t code = (uint8_t)g_ResolutionChoices[choice].code;
    for (const TEMPLATE_QUANT_RULE& rule : kTemplateQuantRules) {
        if (rule.code != code) continue;
        // A set takes precedence, and the scale of its row is not read.
        if (rule.set) {
            memcpy(table0, rule.set->table0, 64);
            memcpy(table1, rule.set->table1, 64);
            return;
        }
        for (int i = 0; i < 64; ++i) {
            // The index i runs in zigzag order, the typical tables do not. For i = 2 the natural
            // index is 8, where luminance holds 12; at scale 90 that stores 11 in table0[2].
            int natural = g_ZigzagToNatural[i];
            table0[i] = ScaleTemplateValue(g_LuminanceQuantTable[natural], rule.scaleHundredths);
            // Positions 0..14 are the first five diagonals, the low frequencies. Unless the rule
            // says otherwise, the rest start from 255 and are still scaled: at 66 they become 168,
            // at 110 they are clamped back to 255.
            int chroma = (i < 15 || rule.chromaFromTable) ? g_ChrominanceQuantTable[natural] : 255;
            table1[i] = ScaleTemplateValue(chroma, rule.scaleHundredths);
        }
        return;
    }
}
