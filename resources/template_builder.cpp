#include "resources/template_builder.h"

#include <ctype.h>
#include <string.h>

#include "format/frame_layout.h"
#include "format/jpeg_tables.h"
#include "format/resolution_table.h"

namespace {

struct WRITER {
    uint8_t* out;
    int size;
    void Byte(int v) { out[size++] = (uint8_t)v; }
    void Word(int v) {
        Byte(v >> 8);
        Byte(v);
    }
    void Zeros(int n) {
        while (n-- > 0) Byte(0);
    }
    void Text(const char* s) {
        while (*s) Byte(*s++);
    }
};

// The selectable row a choice stands for.
const RESOLUTION_ENTRY& ChoiceRow(int choice) {
    const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
    return g_ResolutionTable[FindResolutionByCode((int)c.code, strcmp(c.standard, "NTSC") == 0)];
}

}  // namespace

void ChoiceResourceName(int choice, char* name, int size) {
    FormatChoiceDisplayName(choice, name, size);
    for (char* p = name; *p; ++p) *p = (char)toupper((unsigned char)*p);
}

int BuildHeaderTemplate(int choice, uint8_t out[MAX_RESOURCE_SIZE]) {
    const RESOLUTION_ENTRY& row = ChoiceRow(choice);
    // "1:1(PAL)" is the one template of another length: its comment segment
    // is shorter and it carries no restart segment. No field is ever coded
    // with a "1:1" template.
    bool shortForm = row.code == CODE_UNCOMPRESSED_INTERLACED && IsPalRow(row);
    uint8_t table0[64], table1[64];
    ChoiceTemplateQuantTables(choice, table0, table1);

    WRITER w{out, 0};
    w.Word(0xFFD8);
    // APP0 "AVI1": polarity, reserved, then two copies of the field size
    // (a placeholder here; every field gets its own).
    w.Word(0xFFE0);
    w.Word(16);
    w.Text("AVI1");
    w.Byte(0);
    w.Byte(0);
    w.Zeros(8);
    // COM: the codec's tag, the previous field's size, code and standard.
    int commentZeros = shortForm ? 4 : 46;
    w.Word(0xFFFE);
    w.Word(2 + 4 + 1 + 2 + 4 + 1 + 1 + commentZeros);
    w.Text("VEXA");
    w.Byte(0x11);
    w.Zeros(2);
    w.Zeros(4);
    w.Byte(row.code);
    w.Byte(0);
    w.Zeros(commentZeros);
    if (!shortForm) {
        w.Word(0xFFDD);
        w.Word(4);
        w.Word(0);
    }
    w.Word(0xFFDB);
    w.Word(2 + 2 * 65);
    w.Byte(0x00);
    for (int i = 0; i < 64; ++i) w.Byte(table0[i]);
    w.Byte(0x01);
    for (int i = 0; i < 64; ++i) w.Byte(table1[i]);
    int dhtLength = 2;
    for (const HUFFMAN_SPEC& h : g_StandardHuffmanTables) dhtLength += 1 + 16 + h.symbolCount;
    w.Word(0xFFC4);
    w.Word(dhtLength);
    for (const HUFFMAN_SPEC& h : g_StandardHuffmanTables) {
        w.Byte(h.classAndId);
        for (int i = 0; i < 16; ++i) w.Byte(h.counts[i]);
        for (int i = 0; i < h.symbolCount; ++i) w.Byte(h.symbols[i]);
    }
    w.Word(0xFFC0);
    w.Word(17);
    w.Byte(8);
    w.Word(row.fieldHeight + row.extraLines);
    w.Word(row.width);
    w.Byte(3);
    const uint8_t components[9] = {1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1};
    for (uint8_t b : components) w.Byte(b);
    w.Word(0xFFDA);
    w.Word(12);
    w.Byte(3);
    const uint8_t selectors[6] = {1, 0x00, 2, 0x11, 3, 0x11};
    for (uint8_t b : selectors) w.Byte(b);
    w.Byte(0);
    w.Byte(63);
    w.Byte(0);
    w.Word(0xFFD9);
    return w.size;
}

int BuildInfoRecord(int choice, uint8_t out[MAX_RESOURCE_SIZE]) {
    const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
    bool ntsc = strcmp(c.standard, "NTSC") == 0;
    bool progressive = choice >= ChoiceListBase(1, 0);
    uint32_t kind = (ntsc && !progressive) ? 1 : 2;
    uint32_t budget = 51200;  // 20:1, 10:1, 4:1s and every progressive choice
    if (!progressive) {
        if (strcmp(c.name, "3:1") == 0) budget = 204800;
        if (strcmp(c.name, "2:1") == 0 || strcmp(c.name, "2:1s") == 0 || strcmp(c.name, "1:1") == 0)
            budget = 102400;
        if (strcmp(c.name, "15:1s") == 0) budget = 12288;
    }

    // The label field is 10 bytes for the single-field choices, 12 for the
    // other interlaced ones and 8 for the progressive ones.
    int labelLength = progressive ? 8 : (c.code >= 0x4E && c.code <= 0x50) ? 10 : 12;
    char label[32];
    size_t n = strlen(c.name) + 1 + strlen(c.standard);
    memset(label, ' ', sizeof label);
    int pad = labelLength > (int)n ? labelLength - (int)n : 0;
    memcpy(label + pad, c.name, strlen(c.name));
    memcpy(label + pad + strlen(c.name) + 1, c.standard, strlen(c.standard));

    int size = 0;
    const uint32_t words[3] = {32, kind, budget};
    for (uint32_t v : words) {
        for (int i = 0; i < 4; ++i) out[size++] = (uint8_t)(v >> (8 * i));
    }
    memcpy(out + size, label, (size_t)labelLength);
    return size + labelLength;
}
