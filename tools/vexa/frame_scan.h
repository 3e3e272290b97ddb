// A TQXn stream found from the bytes of a file alone, for a capture whose
// headers are gone: a header list (hdrl) zeroed, or a file carved out of a
// disk from somewhere inside it, as recovery tools leave them. The chunks
// are walked where they follow one another and searched for where they do
// not; the stream's resolution comes from its frames (each JPEG field names
// its resolution code and standard, and gives its size; a "1:1" frame is
// known by its size and end marks).
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "host/stream_probe.h"

struct SCANNED_CHUNK {
    int64_t pos;    // of the chunk's header
    uint32_t size;  // its data as the header gives it
    uint32_t held;  // the bytes of it in the file (less than size for a chunk cut by the file's end)
    bool video;     // a frame of the stream; otherwise a sound chunk
};

struct SCANNED_STREAM {
    PROBED_STREAM stream{};          // from the first frame that names its resolution
    std::string videoId, soundId;    // "00dc" ("00db" chunks are the stream's too), "01wb"
    std::vector<SCANNED_CHUNK> chunks;  // the stream's frames and the sound chunks, in file order
    long videoChunks = 0, soundChunks = 0;
    int64_t firstChunk = -1;         // where the first of them is
    int64_t skipped = 0;             // bytes searched through that held none of them
};

// True when the file's bytes hold frames of a TQXn stream.
bool ScanForFrames(const std::string& path, SCANNED_STREAM* scan);
// The same for a file open for reading (any position; it is left anywhere).
bool ScanForFrames(FILE* file, SCANNED_STREAM* scan);

// "4 video chunks of 20:1(NTSC) (code 0x52) from byte 1048576 on, 4 sound
// chunks 01wb"
std::string DescribeScan(const SCANNED_STREAM& scan);
