#include "host/stream_probe.h"

#include <stdio.h>
#include <string.h>

#include "format/frame_layout.h"
#include "format/resolution_table.h"

namespace {

uint16_t ReadBigEndian16(const uint8_t* p) { return (uint16_t)((p[0] << 8) | p[1]); }

bool CodeInCatalogue(int code) {
    for (int i = 0; i < RESOLUTION_COUNT; ++i)
        if (g_ResolutionTable[i].code == code) return true;
    return false;
}

int CodedLines(const RESOLUTION_ENTRY& e) { return e.fieldHeight + e.extraLines; }

uint32_t UncompressedFieldSize(const RESOLUTION_ENTRY& e) {
    return (uint32_t)e.width * (uint32_t)CodedLines(e) * 2u + UNCOMPRESSED_END_MARK_SIZE;
}

// The row of a JPEG frame: its first field's header names the code and the
// standard (2 PAL, 1 otherwise), as the compressor patches them in.
int JpegRow(const uint8_t* frame, size_t length, std::string* problem) {
    if (length < FIELD_HEADER_SIZE || frame[0] != 0xFF || frame[1] != 0xD8) {
        *problem = "neither a JPEG field nor an uncompressed frame of any resolution";
        return -1;
    }
    if (memcmp(frame + FIELD_OFFSET_APP0, "\xFF\xE0", 2) != 0 || memcmp(frame + FIELD_OFFSET_AVI1_ID, "AVI1", 4) != 0 ||
        memcmp(frame + FIELD_OFFSET_COM, "\xFF\xFE", 2) != 0 || memcmp(frame + FIELD_OFFSET_COM_TAG, "VEXA", 4) != 0) {
        *problem = "the first field's header names no resolution";
        return -1;
    }
    int code = frame[FIELD_OFFSET_CODE];
    int standard = frame[FIELD_OFFSET_STANDARD];
    if (!CodeInCatalogue(code) || IsUncompressedCode(code)) {
        char text[96];
        snprintf(text, sizeof text, "the first field names resolution code 0x%02X, which no JPEG resolution has", code);
        *problem = text;
        return -1;
    }
    int row = FindResolutionByCode(code, standard == 1);
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    if (frame[FIELD_OFFSET_SOF0] != 0xFF || frame[FIELD_OFFSET_SOF0 + 1] != 0xC0 ||
        ReadBigEndian16(frame + FIELD_OFFSET_WIDTH) != e.width ||
        ReadBigEndian16(frame + FIELD_OFFSET_LINES) != CodedLines(e)) {
        char text[160];
        snprintf(text, sizeof text, "the first field's frame header does not give the %d x %d field of resolution code 0x%02X",
                 e.width, CodedLines(e), code);
        *problem = text;
        return -1;
    }
    return row;
}

// The row of an uncompressed frame: its length is that of exactly one
// resolution's fields, each closed by its end mark.
int UncompressedRow(const uint8_t* frame, size_t length) {
    for (int row = 0; row < RESOLUTION_COUNT; ++row) {
        const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
        if (!IsUncompressedCode(e.code)) continue;
        uint32_t field = UncompressedFieldSize(e);
        if (length != (size_t)field * e.fieldsPerFrame) continue;
        bool marked = true;
        for (int f = 1; f <= e.fieldsPerFrame; ++f)
            marked = marked && memcmp(frame + (size_t)field * f - UNCOMPRESSED_END_MARK_SIZE, g_UncompressedEndMark,
                                      UNCOMPRESSED_END_MARK_SIZE) == 0;
        if (marked) return row;
    }
    return -1;
}

// The block as the compressor writes it for the row's resolution.
void FillFormatBlock(int row, CODEC_FORMAT* block) {
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    memset(block, 0, sizeof *block);
    block->header.biSize = CODEC_FORMAT_SIZE;
    block->header.biWidth = e.width;
    block->header.biHeight = e.fieldsPerFrame * e.fieldHeight;
    block->header.biPlanes = 1;
    block->header.biBitCount = 24;
    block->header.biCompression = FOURCC_TQXN;
    block->biExtDataOffset = offsetof(CODEC_FORMAT, jpeg);
    block->jpeg.JPEGSize = sizeof(JPEGINFOHEADER);
    block->jpeg.JPEGProcess = 0;  // baseline
    block->jpeg.JPEGColorSpaceID = 2;  // YCbCr
    block->jpeg.JPEGBitsPerSample = 8;
    block->jpeg.JPEGHSubSampling = 2;
    block->jpeg.JPEGVSubSampling = 1;
    int choice = FindChoice(e.code, IsPalRow(e) ? "PAL" : "NTSC");
    if (choice > 0 && (IsPalRow(e) || IsNtscRow(e)))
        FormatChoiceDisplayName(choice, block->resolutionName, RESOLUTION_NAME_LIMIT);
    else
        snprintf(block->resolutionName, RESOLUTION_NAME_LIMIT, "%s", e.name);
    block->resolutionCode = e.code;
    // The decompressor takes the first row of a code for standard 1 and the
    // one after it otherwise.
    block->videoStandard = FindResolutionByCode(e.code, true) == row ? 1 : 2;
}

}  // namespace

bool ProbeStream(const uint8_t* frame, size_t length, PROBED_STREAM* stream, std::string* problem) {
    problem->clear();
    int row = UncompressedRow(frame, length);
    if (row < 0) row = JpegRow(frame, length, problem);
    if (row < 0) return false;
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    stream->row = row;
    FillFormatBlock(row, &stream->block);
    stream->geometry.fieldsPerFrame = e.fieldsPerFrame;
    stream->geometry.width = e.width;
    stream->geometry.codedLines = CodedLines(e);
    stream->geometry.uncompressed = IsUncompressedCode(e.code);
    stream->width = e.width;
    stream->height = e.fieldsPerFrame * e.fieldHeight;
    stream->interlaced = e.fieldsPerFrame == 2;
    stream->standard = IsPalRow(e) ? 2 : IsNtscRow(e) ? 1 : 0;
    // The decompressor places field 1 where FieldStartLine says: on the
    // picture's second line, the field is the bottom one.
    static uint8_t lines[2];
    stream->bottomFieldFirst =
        stream->interlaced && FieldStartLine(e.code, stream->standard == 2 ? 2 : 1, lines, 1, 1) == lines + 1;
    return true;
}
