// Constant JPEG tables shared by the header templates, the encoder and the
// decoder: the zigzag order, the typical quantization tables and the four
// typical Huffman tables, and the quantization sets of the selectable
// resolutions.
#pragma once

#include <stdint.h>

// Natural (row-major) index of each zigzag position.
extern const uint8_t g_ZigzagToNatural[64];

// Typical luminance and chrominance quantization tables, natural order.
extern const uint8_t g_LuminanceQuantTable[64];
extern const uint8_t g_ChrominanceQuantTable[64];

struct HUFFMAN_SPEC {
    uint8_t classAndId;  // 0x00, 0x01 (DC) or 0x10, 0x11 (AC)
    uint8_t counts[16];  // number of codes of each length 1..16
    const uint8_t* symbols;
    int symbolCount;
};

// DC luminance, DC chrominance, AC luminance, AC chrominance, in the order
// the template's DHT segment carries them.
extern const HUFFMAN_SPEC g_StandardHuffmanTables[4];

// The two quantization tables (zigzag order, as a DQT segment stores them)
// that the header template of a choice carries, before the resolution's
// quantization scale is applied.
void ChoiceTemplateQuantTables(int choice, uint8_t table0[64], uint8_t table1[64]);
