// The timeline of a TQXn AVI file, read by every host the same way, with
// plain reads of the file (no demuxer): its headers, its index checked entry
// by entry against the chunk each entry names, the chunks walked where
// there is no index (or past its end), the OpenDML parts (RIFF AVIX, the
// ix## and indx indexes), lost stretches, the place of each sound chunk, and
// what is wrong with the file as a whole. vexa reads its frames and sound
// from it; the players ask it what the file holds that their demuxers do
// not hand over.
//
// The stages live in files named for their job: avi_bytes.cpp (reading the
// file, forward only through a pipe), avi_headers.cpp (the RIFF parts and
// the header list), avi_index.cpp (the index checked against the chunks),
// avi_walk.cpp (the chunks read through, lost stretches), avi_timeline.cpp
// (frames and sound in order, and the findings).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "host/frame_check.h"
#include "host/stream_probe.h"

// The file's bytes. A source that cannot seek is read forward only: the
// reader then walks the chunks as they come and never reaches an index.
struct AVI_BYTES {
    void* opaque = nullptr;
    // Up to n bytes at pos into to; the count read (short at the end or on
    // an error).
    size_t (*read)(void* opaque, int64_t pos, uint8_t* to, size_t n) = nullptr;
    int64_t size = -1;  // -1 when unknown
    bool seekable = false;
};

// A regular file as such a source (fd stays the caller's).
AVI_BYTES FileBytes(int* fd);

// One stream of the header list.
struct AVI_STREAM {
    int number = -1;         // its chunks are named by it: "00dc", "01wb"
    uint32_t type = 0;       // "vids", "auds"
    uint32_t handler = 0;
    uint32_t scale = 0, rate = 0, length = 0, sampleSize = 0;
    std::vector<uint8_t> format;  // its "strf" chunk as stored
    int64_t superIndex = -1;      // its OpenDML "indx" chunk's data, -1 when none
};

// What the sound's format says of filling what is lost: blocks of a fixed
// size whose bytes set to one value are silence (PCM, A-law, mu-law, IMA and
// Microsoft ADPCM), or not.
struct AVI_SOUND_FORMAT {
    uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t sampleRate = 0, bytesPerSecond = 0;
    bool fixedBlocks = false;
    uint8_t silence = 0;  // the byte of silence
    bool pcm = false;     // plain samples: one block a sample of each channel
};

// A part of the file: the first RIFF "AVI " or a later RIFF "AVIX".
struct AVI_PART {
    int64_t at = 0;           // its RIFF header
    int64_t movie = -1;       // its "movi" list's four characters, -1 none
    bool closed = true;       // its RIFF and list sizes were written
};

// One item of the timeline, in the order a host hands them on: a frame in
// its place (whole, or damaged with the reason), or a piece of the sound
// track (as stored, or silence in place of a chunk that cannot be read).
struct TIMELINE_ITEM {
    bool sound = false;
    long number = 0;            // a frame's place, from 0
    int64_t pos = -1;           // the chunk's header in the file, -1 none
    std::vector<uint8_t> data;  // the chunk's data (as far as the file holds it), or silence
    bool damaged = false;
    FRAME_DAMAGE damage = FRAME_UNREADABLE;
    std::string reason;
    bool unnamed = false;       // a video chunk whose place the index does not give, kept in file order
    bool silence = false;
    uint32_t stored = 0;        // the bytes of it the file holds (data holds them unless only counted)
    int64_t soundBytes = 0;     // sound: the track's bytes before it, silence included
    long soundChunks = 0;       // and its chunks before it
};

struct AVI_ENTRY {
    int64_t pos;     // of the chunk's header, where the entry places it
    uint32_t size;
    int state;       // what lies there (avi_index.cpp)
    bool there;      // a chunk of the entry's stream and size lies there (an empty one too)
};

struct AVI_TIMELINE {
    AVI_BYTES bytes;
    // The headers.
    std::vector<AVI_STREAM> streams;
    int video = -1, sound = -1;    // indexes into streams
    AVI_SOUND_FORMAT soundFormat;
    uint32_t mainFrames = 0, totalFrames = 0;  // avih's count, OpenDML's dmlh count (0 when none)
    bool openDml = false;
    std::vector<AVI_PART> parts;
    int64_t index = -1;            // idx1's data, -1 when none
    uint32_t indexSize = 0;
    // The index checked: entries of the video and the sound, in order.
    bool indexed = false;          // a usable index names the frames
    std::string indexProblem;      // why an index there is not used
    std::vector<AVI_ENTRY> videoEntries, soundEntries;
    long indexVideo = 0, indexOutside = 0;  // the index's video entries, and those outside the file
    uint32_t largestSound = 0;     // the largest sound chunk an entry lands on
    long indexEntriesCut = -1;     // idx1 cut short: the entries there, else -1
    long indexEntriesWritten = 0;  // and those it should hold
    // The chunks as walked (where read through).
    struct CHUNK { int64_t pos; uint32_t size; int kind; int used; };
    std::vector<CHUNK> chunks;     // video (kind 1) and sound (kind 2) chunks found
    // Handing on.
    bool keepUnnamed = false;
    bool withData = true;          // false: the items' data is only counted, not read
    size_t nextVideo = 0, nextSound = 0, nextChunk = 0;
    long nextNumber = 0;
    int64_t soundBytes = 0;
    long soundChunks = 0;
    std::deque<TIMELINE_ITEM> pending;  // made ahead, handed on first
    // The walk.
    int phase = 0;                 // 0 the index's entries, 1 the walk, 2 the end
    int64_t walkAt = -1;
    long walkFrom = 0;             // the first frame the walk found
    CHUNK_TALLY tally;
    long soundSeen = 0;
    int64_t soundSeenBytes = 0;
    // The forward window of a source that cannot seek.
    std::vector<uint8_t> window;
    int64_t windowAt = 0;
    // What was found.
    long unnamedPlaced = 0, unnamedKept = 0, unnamedLeft = 0;
    std::string unnamedPlaces;
    std::vector<long> sameChunk;   // frames whose entry names the chunk before again
    int64_t pastIndexFrom = -1;    // the first chunk past the index that is a frame
    long lastCutFrame = -1;
    bool lastCut = false;
    long soundFilled = 0;
    int64_t soundFilledBytes = 0;
    long soundLost = 0;
    int64_t soundLostBytes = 0;
    int64_t zeroTail = -1, zeroTailEnd = -1;  // a tail of zero bytes, -1 none
    std::vector<FILE_FINDING_ENTRY> stretches;
    long stretchFrames = 0;        // the frames lost stretches were known to hold
    long renamedKept = 0;          // chunks whose name alone was zeroed, kept
};

// Reads the headers and the index. soundTrack: the how-many-th audio
// stream goes with the frames (from 0), -1 for none. False, with the reason
// in problem ("not an AVI file", "it holds no video stream", "its video is
// MJPG"), when there is no TQXn stream to read.
bool OpenAviTimeline(const AVI_BYTES& bytes, int soundTrack, AVI_TIMELINE* timeline, std::string* problem);

// The next item; false at the end.
bool NextTimelineItem(AVI_TIMELINE* timeline, TIMELINE_ITEM* item);

// After the end: what is wrong with the file as a whole, in the words every
// host uses.
std::vector<FILE_FINDING_ENTRY> TimelineFindings(const AVI_TIMELINE& timeline);

// The frame count the headers give (the OpenDML count where there is
// one), and whether it was never written (0 or 4294967295).
uint32_t HeaderFrameCount(const AVI_TIMELINE& timeline);
bool HeaderCountUnwritten(const AVI_TIMELINE& timeline);

// Reads the whole timeline of a file at path for a player: every frame's
// damage, the findings, the frame count. False when it is not a TQXn AVI.
struct AVI_TIMELINE_SUMMARY {
    long frames = 0;                 // the places of the timeline
    std::vector<FRAME_DAMAGE_ENTRY> damaged;
    std::vector<FILE_FINDING_ENTRY> findings;
    uint32_t headerFrames = 0;
    bool indexed = false;
    std::vector<uint8_t> format;     // the stream's format block as stored
};
bool ReadAviTimeline(const char* path, AVI_TIMELINE_SUMMARY* summary);
// What the timeline says frame `number` is, when it is damaged in a way a
// demuxer may not show (a chunk that cannot be read where the index places
// it, one under another name): null for a frame to be shown as its chunk
// holds it. Only an indexed file's numbers are the players' own.
const FRAME_DAMAGE_ENTRY* TimelineDamage(const AVI_TIMELINE_SUMMARY& summary, long number);

// What a player says of a file when its stream ends, `held` frames of the
// timeline handed over by its demuxer: what vexa says of the file (its
// summary, read when the stream began), and where the demuxer handed over
// fewer frames than the file holds, which it could not show.
std::vector<FILE_FINDING_ENTRY> PlayerFindingsAtEnd(const AVI_TIMELINE_SUMMARY& summary, uint64_t held);
// "frames 4 to 9 of the 10 the file holds: the player's demuxer stops
// after frame 3; vexa repair makes a file that plays whole"
FILE_FINDING_ENTRY NotShownFinding(uint64_t held, uint64_t frames);

// ---------------------------------------------------------------------------
// The stages' own functions, shared between their files.

// Exactly n bytes at pos, false when they are not there.
bool ReadAviBytes(AVI_TIMELINE* t, int64_t pos, void* to, size_t n);
// Up to n bytes at pos; the count read.
size_t ReadAviSome(AVI_TIMELINE* t, int64_t pos, void* to, size_t n);
bool ReadAviHeaders(AVI_TIMELINE* t, int soundTrack, std::string* problem);
void CheckAviIndex(AVI_TIMELINE* t);
// The chunk kind of an 8-byte header: 1 the video stream's, 2 the sound's,
// 3 another stream's, 0 none.
int AviChunkKind(const AVI_TIMELINE& t, const uint8_t* header);
// Walks on from t->walkAt, appending items to t->pending until at least
// one is made or the file ends; false at the end.
bool WalkAviChunks(AVI_TIMELINE* t);
// Walks all movie lists of a file at hand, filling t->chunks (no items).
void ListAviChunks(AVI_TIMELINE* t);
// The data of the chunk at pos (size bytes) into data, as far as the file
// holds it (only counted where t->withData is false): the bytes there.
uint32_t TakeChunkData(AVI_TIMELINE* t, int64_t pos, uint32_t size, std::vector<uint8_t>* data);
// Silence in place of sound of `bytes` (whole blocks), at pos.
void AddAviSilence(AVI_TIMELINE* t, int64_t bytes, int64_t pos);
