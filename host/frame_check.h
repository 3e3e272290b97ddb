// The stream format block as a host reads it, and the layout check of one
// compressed frame: what "vexa info" reports and what "vexa decode" uses to
// find damaged frames before the codec sees them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "host/host_codec.h"

// printf into a string of whatever length it takes: the lines of the
// hosts' reports.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The decoded block of the codec's stream format.
struct STREAM_FORMAT {
    bool codecBlock = false;   // a full 96-byte block
    int width = 0, height = 0;
    std::string name;          // resolutionName as stored
    int code = 0;
    uint32_t standard = 0;
};
STREAM_FORMAT ReadStreamFormat(const FORMAT_BLOCK& block);

struct FRAME_GEOMETRY {
    int fieldsPerFrame;
    int width;        // coded width of a field
    int codedLines;   // coded lines of a field, blank lines included
    bool uncompressed;
};

// The geometry a stream's frames must have: fields, blank lines and kind
// from the resolution, width and lines from the format block's picture size.
FRAME_GEOMETRY StreamGeometry(int fieldsPerFrame, int blankLines, bool uncompressed, int blockWidth, int blockHeight);

struct FRAME_LAYOUT {
    bool intact = false;
    std::string problem;          // the first fault found, "field 2: no end-of-image marker"
    int fieldsFound = 0;          // fields whose size could be read
    uint32_t fieldSize[2] = {0, 0};
};

FRAME_LAYOUT CheckFrameLayout(const uint8_t* frame, size_t length, const FRAME_GEOMETRY& geometry);

// ---------------------------------------------------------------------------
// Damage: one vocabulary for every host, so that info, decode, repair and the
// players name the same fault of a file the same way. Each kind has one fixed
// text (for people) and one name (for scripts: JSON, messages' keys).

// What can be wrong with one frame of the timeline. Every index entry, or in
// a file without an index every chunk found, is a frame of the timeline.
enum FRAME_DAMAGE {
    FRAME_DROPPED,     // a zero-length chunk: the capture missed the frame
    FRAME_UNREADABLE,  // the chunk cannot be read (outside the file, cut
                       // short, no chunk at its index offset)
    FRAME_BAD_LAYOUT,  // read whole, but the layout check fails
    FRAME_MISSING,     // counted by the header, not in the file
    FRAME_SAME_CHUNK,  // the index names the chunk of the frame before it
                       // again: that frame once more, as a drop frame is
    FRAME_CORRUPT_DATA,  // the layout is whole, but the codec found the coded
                         // data inside a field corrupt (its frame verdict):
                         // the picture decodes with the fault concealed
};
const char* FrameDamageName(FRAME_DAMAGE damage);  // "drop_frame", ...
// Whether the file itself means the frame to be the one before it again (a
// drop frame, an entry naming the chunk before it): no fault of the frame.
bool ShowsFrameBefore(FRAME_DAMAGE damage);
const char* FrameDamageText(FRAME_DAMAGE damage);  // "drop frame", ...

// What a host did with such a frame.
enum FRAME_ACTION {
    ACTION_REPEATED,        // the frame before it is shown again
    ACTION_NEXT_REPEATED,   // none before it: the first good one after it
    ACTION_LEFT_OUT,        // not written; later frames move up
    ACTION_DROP_FRAME,      // kept as an empty chunk in its place
    ACTION_STOPPED,         // the run ended there
    ACTION_NONE,            // only reported (info)
    ACTION_SHOWN,           // shown as the codec decoded it
    ACTION_KEPT,            // its bytes kept as they are (repair)
};
const char* FrameActionName(FRAME_ACTION action);  // "repeated", ...
const char* FrameActionText(FRAME_ACTION action);  // "the frame before it is repeated", ...

// One damaged frame: its number on the timeline, the kind, the reason in
// detail ("field 2: no end-of-image marker", "chunk cut short: 512 of 9216
// bytes") and what was done.
struct FRAME_DAMAGE_ENTRY {
    long frame = 0;
    FRAME_DAMAGE damage = FRAME_BAD_LAYOUT;
    std::string reason;
    FRAME_ACTION action = ACTION_NONE;
    long frames = 1;  // the frames from frame on that it names (a run of missing frames)
};
// "frame 12 is damaged (field 2: no end-of-image marker); the frame before it
// is repeated", "frame 3 is a drop frame (a zero-length chunk); ..."
std::string FrameDamageLine(const FRAME_DAMAGE_ENTRY& entry);

// The codec's frame verdict in words: "field 2: an invalid Huffman code
// after 32 of its lines", one clause a damaged field; empty for a whole
// frame.
std::string FrameVerdictText(const VEXA_FRAME_VERDICT& verdict);
// Whether the verdict names a fault.
inline bool VerdictIsDamaged(const VEXA_FRAME_VERDICT& verdict) { return verdict.dwDamagedFields != 0; }
// Whether the codec decoded any of the frame's picture: false when no frame
// was decoded, or when no field gave a line (it stopped, or lay beyond the
// frame, before its first), as for a chunk of zeros. Such a frame cannot be read at
// all; any other damaged frame shows a picture with its faults concealed.
bool VerdictShowsPicture(const VEXA_FRAME_VERDICT& verdict);

// What can be wrong with the file as a whole.
enum FILE_FINDING {
    FILE_CUT,             // fewer frames than the header counts, or the header
                          // never got its count (4294967295, 0)
    FILE_NO_INDEX,        // no index: the capture never closed the file
    FILE_LAST_CHUNK_CUT,  // the file ends inside a chunk
    FILE_NO_WHOLE_FRAME,  // not one frame can be shown
    FILE_SHARED_CHUNK,    // a chunk named by more than one index entry
    FILE_SOUND_FILLED,    // sound that could not be read, filled with silence
    FILE_LOST_STRETCH,    // bytes of the movie list that hold no chunk: what
                          // was there is lost
    FILE_UNNAMED_CHUNKS,  // video chunks between those the index names that
                          // it does not name
    FILE_INDEX_CUT,       // the index ends with the file, short of its size
    FILE_SOUND_LOST,      // sound that cannot be read and cannot be filled:
                          // what follows comes early by its length
    FILE_ZERO_TAIL,       // zero bytes after the last chunk: space a capture
                          // set aside and never used (a note, nothing lost)
    FILE_NAMES_LOST,      // chunks whose names alone were zeroed, kept as the
                          // frames they hold
    FILE_NOT_SHOWN,       // frames of the file a player's demuxer does not
                          // hand over
    FILE_NO_HEADER,       // the file's headers cannot be read (a header list
                          // zeroed, a file carved from inside a capture): its
                          // frames are found by their bytes alone
};
const char* FileFindingName(FILE_FINDING finding);  // "cut", ...
const char* FileFindingText(FILE_FINDING finding);  // "the file is cut", ...
// Whether a finding is a fault of the file (one that keeps it from being
// whole), or a note: an index naming a chunk again (a way of marking missed
// frames), a zero tail.
bool FileFindingIsFault(FILE_FINDING finding);

struct FILE_FINDING_ENTRY {
    FILE_FINDING finding = FILE_CUT;
    std::string detail;  // "the header counts 10 frames, the file holds 3"
};
// "the file is cut: the header counts 10 frames, the file holds 3"
std::string FileFindingLine(const FILE_FINDING_ENTRY& entry);
