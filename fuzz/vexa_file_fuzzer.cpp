// libFuzzer target: vexa's reading of a TQXn AVI file, in-process and from
// memory, as info and decode read it: the container through FFmpeg, the
// stream format rebuilt from what the demuxer gives, the sound track's
// packets, and the layout check of every frame against the stream's
// geometry; a file the reader refuses, searched for frames by its bytes
// alone as repair and info search it. A file is damaged in any way at all;
// the reader fails with a message or reads what it can.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

#include "tools/vexa/arguments.h"
#include "tools/vexa/catalogue.h"
#include "host/frame_check.h"
#include "tools/vexa/frame_scan.h"
#include "tools/vexa/input.h"

namespace {

struct MEMORY_FILE {
    const uint8_t* data;
    size_t size;
    size_t at;
};

int ReadMemory(void* opaque, uint8_t* buffer, int wanted) {
    MEMORY_FILE* f = (MEMORY_FILE*)opaque;
    size_t left = f->size - f->at;
    if (left == 0) return AVERROR_EOF;
    size_t n = left < (size_t)wanted ? left : (size_t)wanted;
    memcpy(buffer, f->data + f->at, n);
    f->at += n;
    return (int)n;
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
    MEMORY_FILE* f = (MEMORY_FILE*)opaque;
    if (whence == AVSEEK_SIZE) return (int64_t)f->size;
    int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? (int64_t)f->at
                   : (whence & ~AVSEEK_FORCE) == SEEK_END ? (int64_t)f->size
                                                            : 0;
    int64_t to = base + offset;
    if (to < 0 || to > (int64_t)f->size) return -1;
    f->at = (size_t)to;
    return to;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MEMORY_FILE file = {data, size, 0};
    const int bufferSize = 4096;
    uint8_t* buffer = (uint8_t*)av_malloc(bufferSize);
    AVIOContext* io = avio_alloc_context(buffer, bufferSize, 0, &file, ReadMemory, nullptr, SeekMemory);
    try {
        SOUND_CHOICE sound;
        TqxnSource reader("fuzz.avi", sound, io);
        std::vector<STREAM_SUMMARY> streams = SummarizeStreams(reader.container());
        (void)streams;
        // The stream's geometry as info and decode take it from the block.
        STREAM_FORMAT stream = ReadStreamFormat(reader.format());
        FRAME_GEOMETRY geometry = {1, 0, 0, false};
        RESOLUTION_INFO resolution;
        if (stream.codecBlock && ResolutionByCode(stream.code, stream.standard, &resolution))
            geometry = StreamGeometry(resolution, stream.width, stream.height);
        std::vector<uint8_t> frame;
        std::vector<PacketPtr> packets;
        bool readError = false;
        for (int n = 0; n < 10000 && reader.Next(frame, &readError, &packets); ++n) {
            FRAME_LAYOUT layout = CheckFrameLayout(frame.data(), frame.size(), geometry);
            (void)layout;
            packets.clear();
        }
    } catch (const VexaError&) {
        // A file that is not a TQXn AVI is refused with a message; repair and
        // info then look for frames in its bytes alone.
        FILE* bytes = fmemopen((void*)data, size, "rb");
        SCANNED_STREAM scan;
        if (bytes && ScanForFrames(bytes, &scan)) {
            for (const SCANNED_CHUNK& c : scan.chunks)
                if (c.pos < 0 || (uint64_t)c.pos + 8 + c.held > size) __builtin_trap();
            (void)DescribeScan(scan);
        }
        if (bytes) fclose(bytes);
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    return 0;
}
