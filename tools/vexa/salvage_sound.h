// The sound of a salvaged file: the source's chunks as they are. The AVI
// demuxer hands a long PCM chunk over in parts; the parts of one chunk are
// joined again here, so that each chunk goes into the new file as it was
// stored, with the silence that stands in for chunks that could not be read.
#pragma once

#include <vector>

#include "tools/vexa/av_common.h"

class SoundChunks {
public:
    // Takes the packets read so far; whole chunks come out in ready.
    void Add(std::vector<PacketPtr>& packets, std::vector<PacketPtr>& ready);
    // The chunk still open, at the end.
    void Finish(std::vector<PacketPtr>& ready);
    long chunks() const { return chunks_; }
    int64_t bytes() const { return bytes_; }

private:
    void Close(std::vector<PacketPtr>& ready);
    PacketPtr open_;
    long chunks_ = 0;
    int64_t bytes_ = 0;
};
