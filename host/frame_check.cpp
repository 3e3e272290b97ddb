/*
 * Judges a stream's frames by their bytes and puts what is wrong with them, or with the file, into
 * words. ReadStreamFormat takes the picture size from the format block, StreamGeometry turns a
 * size into the shape a field must have, and CheckFrameLayout walks a frame against that shape
 * field by field, stopping at the first fault. The naming functions look up fixed tables by enum
 * value, and the line builders join those texts with a reason or detail. Nothing is kept between
 * calls.
 */
#include "host/frame_check.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "format/frame_layout.h"

// Formats into a stack buffer first, so short lines need one pass. vsnprintf returns the length
// the whole text needs even when it cuts it off, and that length sizes the string for the second
// pass.
std::string Printf(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // The length leaves out the terminating zero: 255 characters still fit in the 256 bytes, 256
    // do not. A negative length is a formatting error and gives an empty string.
    if (length < (int)sizeof buffer) return length < 0 ? std::string() : std::string(buffer, (size_t)length);
    // Longer than the buffer: once more into a string of the right size.
    std::string text((size_t)length + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again before a second
    // pass.
    va_start(args, format);
    vsnprintf(&text[0], text.size(), format, args);
    va_end(args);
    // Drops the extra byte that held the terminating zero.
    text.resize((size_t)length);
    return text;
}

namespace {

// High byte first, as JPEG stores its numbers: the bytes 01 20 give 288.
uint16_t ReadBigEndian16(const uint8_t* p) { return (uint16_t)((p[0] << 8) | p[1]); }

// One JPEG field at the start of data (available bytes of the frame from
// there): its size from the "AVI1" segment, checked against its copy, the
// frame and the trailer; its SOF0 size against the stream's geometry.
std::string CheckJpegField(const uint8_t* data, size_t available, const FRAME_GEOMETRY& g, uint32_t* size) {
    *size = 0;
    // Comes before the reads at fixed offsets below, which would otherwise run past a short frame.
    if (available < FIELD_HEADER_SIZE)
        return Printf("only %zu bytes, less than a field header (%d)", available, FIELD_HEADER_SIZE);
    if (data[0] != 0xFF || data[1] != 0xD8) return "no start-of-image marker";
    if (memcmp(data + FIELD_OFFSET_APP0, "\xFF\xE0", 2) != 0 || memcmp(data + FIELD_OFFSET_AVI1_ID, "AVI1", 4) != 0)
        return "no AVI1 segment";
    // The size stays 0 until both copies agree and the field fits in the frame. From then on the
    // caller gets it even if a later check fails, so it can still report how long the faulty field
    // is.
    uint32_t n = ReadBigEndian32(data + FIELD_OFFSET_SIZE);
    uint32_t copy = ReadBigEndian32(data + FIELD_OFFSET_SIZE_COPY);
    if (n != copy) return Printf("the two copies of the field size differ (%u, %u)", (unsigned)n, (unsigned)copy);
    if (n > available)
        return Printf("field size %u reaches beyond the frame (%zu bytes left)", (unsigned)n, available);
    *size = n;
    if (n == FIELD_HEADER_SIZE) return "header only: the field holds no picture";
    // A field needs at least its header and the two bytes of the end marker; this also keeps the
    // reads at n - 1 and n - 2 inside the field.
    if (n < FIELD_HEADER_SIZE + 2) return Printf("field size %u is shorter than a field", (unsigned)n);
    if (n % 4 != 0) return Printf("field size %u is not a multiple of 4", (unsigned)n);
    if (data[FIELD_OFFSET_SOF0] != 0xFF || data[FIELD_OFFSET_SOF0 + 1] != 0xC0) return "no frame header (SOF0) in its place";
    int lines = ReadBigEndian16(data + FIELD_OFFSET_LINES);
    int width = ReadBigEndian16(data + FIELD_OFFSET_WIDTH);
    if (width != g.width || lines != g.codedLines)
        return Printf("frame header says %d x %d, the stream %d x %d", width, lines, g.width, g.codedLines);
    // The marker must be the very last two bytes, FF D9, so padding after it inside the stated
    // size counts as a fault.
    if (data[n - 1] != 0xD9 || data[n - 2] != 0xFF) return "no end-of-image marker at the field's end";
    return std::string();
}

}  // namespace

// A block too short for a BITMAPINFOHEADER gives the defaults. A block of another kind gives width
// and height only, with codecBlock false, so test codecBlock before using name, code or standard.
STREAM_FORMAT ReadStreamFormat(const FORMAT_BLOCK& block) {
    STREAM_FORMAT f;
    if (block.size() < sizeof(BITMAPINFOHEADER)) return f;
    BITMAPINFOHEADER h;
    memcpy(&h, block.data(), sizeof h);
    f.width = h.biWidth;
    f.height = h.biHeight;
    // Both the bytes at hand and the size the header states must fit: a block may be longer than
    // VEXA_FORMAT_SIZE, but biSize must equal it.
    f.codecBlock = block.size() >= VEXA_FORMAT_SIZE && h.biSize == VEXA_FORMAT_SIZE;
    if (!f.codecBlock) return f;
    // One byte more than is copied, so the name ends in a zero even when all 20 stored bytes are
    // used.
    char name[21] = {0};
    memcpy(name, block.data() + 68, 20);
    f.name = name;
    f.code = block[88];
    memcpy(&f.standard, block.data() + 92, 4);
    return f;
}

FRAME_GEOMETRY StreamGeometry(int fieldsPerFrame, int blankLines, bool uncompressed, int blockWidth, int blockHeight) {
    FRAME_GEOMETRY g;
    g.fieldsPerFrame = fieldsPerFrame;
    g.width = blockWidth;
    // The block's height covers the whole frame without blank lines, which are added to each
    // field. With 480 lines, 2 fields and 8 blank lines this is (480 + 16) / 2 = 248.
    // fieldsPerFrame is the divisor and must not be 0.
    g.codedLines = (blockHeight + g.fieldsPerFrame * blankLines) / g.fieldsPerFrame;
    g.uncompressed = uncompressed;
    return g;
}

// The frame is intact only if its fields follow one another without a gap and fill length exactly.
// fieldSize has two places, so the geometry may ask for two fields at most.
FRAME_LAYOUT CheckFrameLayout(const uint8_t* frame, size_t length, const FRAME_GEOMETRY& g) {
    FRAME_LAYOUT layout;
    if (length == 0) {
        layout.problem = "empty: the frame holds no data";
        return layout;
    }
    // Each field is checked against the bytes left before offset moves past it, so offset never
    // exceeds length and length - offset cannot wrap around.
    size_t offset = 0;
    for (int field = 0; field < g.fieldsPerFrame; ++field) {
        std::string problem;
        uint32_t size = 0;
        if (g.uncompressed) {
            // An uncompressed field states no size, so it is worked out: two bytes a pixel plus
            // the end mark. 640 x 240 gives 307200 bytes and the mark.
            size = (uint32_t)g.width * (uint32_t)g.codedLines * 2u + UNCOMPRESSED_END_MARK_SIZE;
            if (length - offset < size)
                problem = Printf("only %zu bytes of %u", length - offset, (unsigned)size);
            else if (memcmp(frame + offset + size - UNCOMPRESSED_END_MARK_SIZE, g_UncompressedEndMark,
                            UNCOMPRESSED_END_MARK_SIZE) != 0)
                problem = "no end mark at the field's end";
        } else {
            // If the first field takes up the whole frame, the second is checked with 0 bytes left
            // and reported as too short for a header.
            problem = CheckJpegField(frame + offset, length - offset, g, &size);
            // The second field names the first one's size as the field
            // written just before it.
            if (problem.empty() && field == 1 &&
                ReadBigEndian32(frame + offset + FIELD_OFFSET_PREVIOUS_SIZE) != layout.fieldSize[0])
                problem = Printf("does not name field 1's size (%u) as the one before it",
                                 (unsigned)layout.fieldSize[0]);
        }
        // A JPEG field's size was read from the field itself and is worth keeping even when the
        // field is faulty. An uncompressed size is only the expected one, so it counts only once
        // the field has passed.
        if (size && (problem.empty() || !g.uncompressed)) {
            layout.fieldSize[field] = size;
            layout.fieldsFound = field + 1;
        }
        if (!problem.empty()) {
            layout.problem = g.fieldsPerFrame > 1 ? Printf("field %d: %s", field + 1, problem.c_str()) : problem;
            return layout;
        }
        offset += size;
    }
    // The fields were all good, but bytes left over mean the chunk is not just this frame.
    if (offset != length) {
        layout.problem = Printf("%zu bytes after the last field", length - offset);
        return layout;
    }
    layout.intact = true;
    return layout;
}

// ---------------------------------------------------------------------------
// Damage

namespace {

struct DAMAGE_WORDS {
    const char* name;
    const char* text;
};

// Indexed by the value of FRAME_DAMAGE, so the rows must keep the enum's order; a new kind needs
// its row in the same place.
const DAMAGE_WORDS kFrameDamage[] = {
    {"drop_frame", "drop frame (a zero-length chunk)"},
    {"unreadable", "the chunk cannot be read"},
    {"bad_layout", "damaged"},
    {"missing", "missing: counted by the header, not in the file"},
    {"same_chunk", "the chunk of the frame before it again (the index names it twice)"},
    {"corrupt_data", "corrupt coded data inside its fields"},
};

// In the order of FRAME_ACTION. The empty text of "none" is never joined to a line, as
// FrameDamageLine skips that action.
const DAMAGE_WORDS kFrameAction[] = {
    {"repeated", "the frame before it is repeated"},
    {"next_repeated", "the first good frame after it takes its place"},
    {"left_out", "left out"},
    {"drop_frame", "kept as a drop frame"},
    {"stopped", "stopped there"},
    {"none", ""},
    {"shown", "shown as decoded"},
    {"kept", "its bytes kept"},
};

// In the order of FILE_FINDING.
const DAMAGE_WORDS kFileFinding[] = {
    {"cut", "the file is cut"},
    {"no_index", "the file has no index"},
    {"last_chunk_cut", "the file ends inside a chunk"},
    {"no_whole_frame", "no frame can be shown"},
    {"shared_chunk", "the index names one chunk more than once"},
    {"sound_filled", "sound that cannot be read: silence of its length takes its place"},
    {"lost_stretch", "a stretch of the movie cannot be read"},
    {"unnamed_chunks", "the file holds video chunks its index does not name"},
    {"index_cut", "the index is cut short"},
    {"sound_lost", "sound that cannot be read is not made up"},
    {"zero_tail", "the file ends in zero bytes (nothing is lost)"},
    {"chunk_names_lost", "chunks lost their names"},
    {"not_shown", "frames cannot be shown here"},
    {"no_header", "the file's headers cannot be read"},
};

template <size_t N>
const DAMAGE_WORDS& Words(const DAMAGE_WORDS (&table)[N], int value) {
    // A value outside the table gets its first row instead of a read past the end.
    return table[value >= 0 && (size_t)value < N ? value : 0];
}

}  // namespace

const char* FrameDamageName(FRAME_DAMAGE damage) { return Words(kFrameDamage, damage).name; }
const char* FrameDamageText(FRAME_DAMAGE damage) { return Words(kFrameDamage, damage).text; }
bool ShowsFrameBefore(FRAME_DAMAGE damage) { return damage == FRAME_DROPPED || damage == FRAME_SAME_CHUNK; }
const char* FrameActionName(FRAME_ACTION action) { return Words(kFrameAction, action).name; }
const char* FrameActionText(FRAME_ACTION action) { return Words(kFrameAction, action).text; }
const char* FileFindingName(FILE_FINDING finding) { return Words(kFileFinding, finding).name; }
const char* FileFindingText(FILE_FINDING finding) { return Words(kFileFinding, finding).text; }
// Names the notes rather than the faults, so a finding added later counts as a fault until it is
// listed here.
bool FileFindingIsFault(FILE_FINDING finding) { return finding != FILE_SHARED_CHUNK && finding != FILE_ZERO_TAIL; }

std::string FrameDamageLine(const FRAME_DAMAGE_ENTRY& e) {
    std::string line = "frame " + std::to_string(e.frame);
    switch (e.damage) {
        case FRAME_DROPPED: line += " is a drop frame (a zero-length chunk)"; break;
        case FRAME_UNREADABLE:
            line += " is damaged (" + std::string(FrameDamageText(e.damage)) + ": " + e.reason + ")";
            break;
        case FRAME_BAD_LAYOUT: line += " is damaged (" + e.reason + ")"; break;
        // The reason replaces the line begun above, as one entry may stand for a run of frames; it
        // has to name the frames itself.
        case FRAME_MISSING: line = e.reason; break;
        case FRAME_SAME_CHUNK: line += std::string(" is ") + FrameDamageText(e.damage); break;
        case FRAME_CORRUPT_DATA: line += " is damaged: " + std::string(FrameDamageText(e.damage)) + " (" + e.reason + ")"; break;
    }
    if (e.action != ACTION_NONE) line += std::string("; ") + FrameActionText(e.action);
    return line;
}

namespace {

// The field verdict's faults, by their number in the codec's record.
const char* const kFieldFault[] = {
    "no fault",
    "an invalid Huffman code",
    "the coded data ends early",
    "coded data left over before a marker",
    "the coded data runs past the field's end",
    "a wrong marker where a restart marker belongs",
    "the JPEG decoder stopped on an error",
    "no end mark",
    "the field lies beyond the frame's end",
};

}  // namespace

std::string FrameVerdictText(const VEXA_FRAME_VERDICT& v) {
    std::string text;
    for (int f = 0; f < 2; ++f) {
        if (!(v.dwDamagedFields & (1u << f))) continue;
        const VEXA_FIELD_VERDICT& field = v.field[f];
        // A fault number beyond the table gets a general text, so a codec that knows more faults
        // can still be reported.
        const char* fault = field.dwDamage < sizeof kFieldFault / sizeof kFieldFault[0] ? kFieldFault[field.dwDamage]
                                                                                        : "a fault the codec names";
        if (!text.empty()) text += "; ";
        if (v.dwFields > 1) text += Printf("field %d: ", f + 1);
        text += fault;
        text += Printf(" after %u of its lines", (unsigned)field.dwLine);
        if (field.dwFaults > 1) text += Printf(" (%u faults)", (unsigned)field.dwFaults);
    }
    return text;
}

bool VerdictShowsPicture(const VEXA_FRAME_VERDICT& v) {
    // dwFields comes from the codec, so the loop also stops at two, the fields a verdict is read
    // for here. A cleared verdict has dwFields 0 and gives false.
    for (DWORD f = 0; f < v.dwFields && f < 2; ++f)
        if (v.field[f].dwDecoded > 0) return true;
    return false;
}

std::string FileFindingLine(const FILE_FINDING_ENTRY& e) {
    std::string line = FileFindingText(e.finding);
    if (!e.detail.empty()) line += ": " + e.detail;
    return line;
}
