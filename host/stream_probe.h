// What a TQXn stream is, worked out from one of its frames. GStreamer's AVI
// demuxer hands the stream out without its format block, so the block the
// decompressor negotiates with is rebuilt here from what the frame says:
// a JPEG field names its resolution code and standard in its header, and
// its frame header gives the field's size; the "1:1" frames are told apart
// by their exact length and end marks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "format/codec_format.h"
#include "host/frame_check.h"

struct PROBED_STREAM {
    int row;                  // row of g_ResolutionTable
    CODEC_FORMAT block;       // the format block the stream was stored with
    FRAME_GEOMETRY geometry;  // what every frame of the stream must look like
    int width, height;        // the picture the decompressor offers
    bool interlaced;          // two fields a frame
    bool bottomFieldFirst;    // field 1 carries the picture's odd lines
    int standard;             // 1 NTSC, 2 PAL, 0 neither (legacy rows)
};

// Fills stream from frame (length bytes) and returns true, or returns false
// with the reason in problem.
bool ProbeStream(const uint8_t* frame, size_t length, PROBED_STREAM* stream, std::string* problem);

// The 96-byte block of a stream whose container hands on the bitmap
// header's fields and the bytes stored behind the header (56 for a block of
// this codec). False, with the reason in problem, when those bytes are not
// the rest of such a block.
bool RebuildFormatBlock(uint32_t fourcc, int width, int height, int bitCount, const uint8_t* extra, size_t extraSize,
                        CODEC_FORMAT* block, std::string* problem);

// Fills stream from a stored format block: the resolution its code and
// standard name, as the decompressor picks it; the frame geometry from the
// block's picture size. False, with the reason in problem, for a block of no
// resolution.
bool StreamFromFormatBlock(const CODEC_FORMAT& block, PROBED_STREAM* stream, std::string* problem);

// The ITU-R BT.601 sample aspect of the stream's pictures: 10:11 for NTSC,
// 12:11 for PAL (the single-field pictures are sampled at half the rate on
// half the lines, so the pixels keep their shape), 1:1 for neither.
void StreamPixelAspect(const PROBED_STREAM& stream, unsigned* num, unsigned* den);

// What the AVI file's own headers say of its TQXn stream, for telling a cut
// file from a whole one: the demuxer counts only the frames it finds.
struct AVI_HEADER_COUNT {
    uint32_t frames;  // the video stream header's length (0 or 4294967295 when never written)
    bool indexed;     // an idx1 index, or OpenDML index chunks
    uint32_t indexFrames;    // the stream's entries in idx1
    uint32_t trailingEmpty;  // how many of them at the end are empty: drop frames
    uint32_t sameChunk;      // entries naming the chunk of the entry before them again
    uint32_t indexOutside;   // entries placing their chunk outside the file
    // With an index that names a chunk for every entry: the stream's video
    // chunks (not empty) it does not name, which a demuxer following the
    // index leaves off the timeline.
    uint32_t unnamedChunks;
    std::vector<uint8_t> format;  // the stream's format block as stored (its "strf" chunk)
    // Without an index: whether the file ends inside a chunk of the stream,
    // and how many of its bytes are there.
    bool lastChunkCut;
    uint64_t cutChunkBytes;
    // Without an index: stretches of the movie list that hold no chunk, and
    // the frames they are known to have held.
    std::vector<FILE_FINDING_ENTRY> lostStretches;
    uint64_t lostFrames;
};
// Reads the headers of the file at path; false when it is not an AVI file
// with a TQXn stream.
bool ReadAviHeaderCount(const char* path, AVI_HEADER_COUNT* count);

// Whether the file those headers were read from is cut, when a demuxer
// handed over `held` frames of the stream: a file without an index whose
// header counts more frames, or never got its count. An indexed file was
// closed by its writer: its index is the timeline. False when the headers
// show the file whole.
bool FindCutFile(const AVI_HEADER_COUNT& header, uint64_t held, FILE_FINDING_ENTRY* finding);
// The finding of a file whose header counts `counted` frames where `held`
// are there: "the header counts 10 frames, the file holds 3".
FILE_FINDING_ENTRY CutFileFinding(uint64_t counted, uint64_t held);
// What a player says of the file when its stream ends, `held` frames of the
// timeline handed over (a last frame cut short counted): that it is cut,
// that it has no index (the frames were found by reading it through), that
// its index names a chunk again, that it ends inside a chunk; in the words
// vexa decode's summary uses.
std::vector<FILE_FINDING_ENTRY> FileFindingsAtEnd(const AVI_HEADER_COUNT& header, uint64_t held);
// Why a frame whose chunk the file's end cuts short cannot be read.
std::string CutShortReason(uint64_t bytes);
// Whether an index of `entries` video entries, `outside` of which place
// their chunk outside the file, cannot be used: it hides the chunks it
// misplaces.
bool IndexUnusable(uint64_t outside, uint64_t entries);
// The finding of such an index: "the index cannot be used (10 of its 10
// video entries lie outside the file)", and where the frames were then found
// by reading the file through, that too.
FILE_FINDING_ENTRY UnusableIndexFinding(uint64_t outside, uint64_t entries, bool readThrough);
// The finding of video chunks the index does not name: `placed` taking the
// places of entries that name no chunk where they place it (frames `places`,
// "12, 40"), `kept` kept as frames of their own in file order, `left` left
// off the timeline.
FILE_FINDING_ENTRY UnnamedChunksFinding(uint64_t placed, const std::string& places, uint64_t kept, uint64_t left);
// What the chunks read before a stretch of the movie list that holds no
// chunk tell of it: the data sizes of the video and sound chunks, the sound
// chunks less the video chunks and the bounds it kept, the kind of the last
// chunk (1 video, 2 sound, 3 other).
struct CHUNK_TALLY {
    bool withSound = false;    // the file has one sound track
    bool otherChunks = false;  // chunks of other streams, or more sound tracks
    int64_t videoMin = -1, videoMax = 0, soundMin = -1, soundMax = 0;
    long balance = 0, balanceMin = 0, balanceMax = 0;
    int lastKind = 0;
};
// Adds a chunk of `kind` with `bytes` of data to the tally.
void TallyChunk(CHUNK_TALLY* tally, int kind, int64_t bytes);
// How many frames and sound chunks a lost stretch of `bytes` held, the
// chunk after it of nextKind (0 none), where that can be known. A capture
// keeps its sound and its pictures together, about one sound chunk a frame:
// the sound chunks less the video chunks stay within the bounds they kept
// before the stretch, and so they do with the lost chunks counted and the
// chunk after. Of the counts that do so and whose chunks, at the sizes of
// the chunks before, fill the stretch exactly, there must be one.
bool FitLostStretch(const CHUNK_TALLY& tally, int64_t bytes, int nextKind, long* frames, long* soundChunks);
// The finding of bytes from to to that hold no chunk: of unknown content
// (frames < 0), or holding `frames` frames and `soundChunks` sound chunks,
// which the reader `placed` as unreadable frames in their places (`sound`
// saying what became of their sound, ", the sound is 0.067 s of silence"),
// or could not place (the frames after them, where a demuxer finds them,
// come earlier).
FILE_FINDING_ENTRY LostStretchFinding(int64_t from, int64_t to, long frames, long soundChunks, bool placed,
                                      const std::string& sound);
// A stream of `frames` frames of which not one can be shown.
FILE_FINDING_ENTRY NoWholeFrameFinding(uint64_t frames);
// The stream's format block from the file's own headers, when they hold
// one of this codec (the players whose demuxer does not hand it on).
bool StoredFormatBlock(const AVI_HEADER_COUNT& header, CODEC_FORMAT* block);
