/*
 * Finds header templates in the module's resources and reads or patches fields inside JPEG
 * headers. FindHeaderTemplate hands out a template's bytes and size. The quantization, frame size
 * and AVI1 functions locate their segment with FindSegment and check its length before touching a
 * byte, so they work wherever the segment lies. WriteHeaderStandard instead relies on the fixed
 * field layout.
 */
#include "format/header_utils.h"

#include <string.h>

#include "format/frame_layout.h"
#include "platform/platform.h"

namespace {

// Where one marker segment of a header lies: its type byte and the span of
// its data (after the two length bytes).
struct SEGMENT {
    size_t dataOffset;
    size_t dataLength;
};

// Walks SOI and the segments that follow it without fill bytes, up to SOS
// or the end of the data, and finds the first segment of the wanted type.
bool FindSegment(const uint8_t* data, size_t size, int type, SEGMENT* segment) {
    if (!data || size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return false;
    // At the top of each round p stands on a type byte, just past its 0xFF.
    size_t p = 3;
    for (;;) {
        if (p + 2 >= size) return false;
        int t = data[p];
        size_t length = ((size_t)data[p + 1] << 8) | data[p + 2];
        // The length counts its own two bytes, so 2 is the smallest valid value and p + 1 + length
        // is the segment's end.
        if (length < 2 || p + 1 + length > size) return false;
        if (t == type) {
            segment->dataOffset = p + 3;
            segment->dataLength = length - 2;
            return true;
        }
        p += 1 + length;
        // Entropy-coded data follows SOS, not another segment. The test comes after the match, so
        // SOS itself can still be found.
        if (t == JPEG_MARKER_SOS) return false;
        if (p >= size || data[p] != 0xFF) return false;
        ++p;
    }
}

// Two 8-bit tables: a precision-and-number byte, 64 values, again for table 1.
const size_t kDqtDataLength = 2 * (1 + 64);
// One precision byte, two bytes of lines, two of width.
const size_t kSofSizeDataLength = 5;
// The four identifier characters, two bytes skipped, then the four-byte size.
const size_t kAvi1DataLength = 10;

}  // namespace

// The choice is a string resource id, and that string names the template resource. The result
// points into the module's read-only resource memory: copy it before patching, and do not free it.
// On failure the result is left as it was.
bool FindHeaderTemplate(int choice, HEADER_TEMPLATE* result) {
    char name[128];
    if (LoadStringA(g_hModule, (UINT)choice, name, sizeof name) <= 0) return false;
    HRSRC info = FindResourceA(g_hModule, name, "JFIF_Header");
    if (!info) return false;
    HGLOBAL loaded = LoadResource(g_hModule, info);
    if (!loaded) return false;
    const void* data = LockResource(loaded);
    if (!data) return false;
    result->data = (const uint8_t*)data;
    result->size = SizeofResource(g_hModule, info);
    return true;
}

bool ReadQuantTables(const uint8_t* header, size_t size, uint16_t table0[64], uint16_t table1[64]) {
    SEGMENT s;
    if (!FindSegment(header, size, JPEG_MARKER_DQT, &s) || s.dataLength < kDqtDataLength)
        return false;
    // Skips table 0's precision-and-number byte. With DQT at offset 89, the data starts at 93,
    // table 0 at 94 and table 1 at 94 + 65 = 159.
    const uint8_t* p = header + s.dataOffset + 1;
    for (int i = 0; i < 64; ++i) table0[i] = p[i];
    p += 64 + 1;
    for (int i = 0; i < 64; ++i) table1[i] = p[i];
    return true;
}

// Entries must fit in 8 bits, as only the low byte is stored. The precision-and-number bytes stay
// as they are.
bool WriteQuantTables(uint8_t* header, size_t size, const uint16_t table0[64],
                      const uint16_t table1[64]) {
    SEGMENT s;
    if (!FindSegment(header, size, JPEG_MARKER_DQT, &s) || s.dataLength < kDqtDataLength)
        return false;
    uint8_t* p = header + s.dataOffset + 1;
    for (int i = 0; i < 64; ++i) p[i] = (uint8_t)table0[i];
    p += 64 + 1;
    for (int i = 0; i < 64; ++i) p[i] = (uint8_t)table1[i];
    return true;
}

bool ReadFrameSize(const uint8_t* header, size_t size, int16_t* width, int16_t* lines) {
    SEGMENT s;
    if (!FindSegment(header, size, JPEG_MARKER_SOF0, &s) || s.dataLength < kSofSizeDataLength)
        return false;
    const uint8_t* p = header + s.dataOffset;
    *lines = (int16_t)((p[1] << 8) | p[2]);
    *width = (int16_t)((p[3] << 8) | p[4]);
    return true;
}

bool WriteFrameSize(uint8_t* header, size_t size, int width, int lines) {
    SEGMENT s;
    if (!FindSegment(header, size, JPEG_MARKER_SOF0, &s) || s.dataLength < kSofSizeDataLength)
        return false;
    uint8_t* p = header + s.dataOffset;
    // High byte first: 288 lines are stored as 0x01, 0x20.
    p[1] = (uint8_t)(lines >> 8);
    p[2] = (uint8_t)lines;
    p[3] = (uint8_t)(width >> 8);
    p[4] = (uint8_t)width;
    return true;
}

// No search or size check here: the header must hold at least 37 bytes.
void WriteHeaderStandard(uint8_t* header, uint8_t value) { header[FIELD_OFFSET_STANDARD] = value; }

// Returns 0 when the marker's first segment is missing, too short or not tagged AVI1.
uint32_t ReadAvi1FieldSize(const uint8_t* data, size_t size, int marker) {
    SEGMENT s;
    if (!FindSegment(data, size, marker, &s) || s.dataLength < kAvi1DataLength) return 0;
    const uint8_t* p = data + s.dataOffset;
    if (memcmp(p, "AVI1", 4) != 0) return 0;
    return ReadBigEndian32(p + 6);
}

// The cast drops the bits shifted above 16: 0x1234 becomes 0x3412.
uint16_t SwapBytes16(uint16_t value) { return (uint16_t)((value >> 8) | (value << 8)); }

uint32_t SwapBytes32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}
