#include "tools/vexa/codec_workers.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>

#include "format/frame_layout.h"

int DefaultThreadCount() {
    cpu_set_t set;
    int count = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
    if (count <= 0) count = (int)std::thread::hardware_concurrency();
    return std::max(1, std::min(count, 16));
}

void KeepFrameMemory() {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    // Buffers of a megabyte (the demuxer's packets, decoded and converted
    // pictures) are made on one thread and freed on another at the frame
    // rate. The C library's defaults hand them back to the system between
    // frames, and every frame then pays for fresh zeroed pages (a fifth of
    // the time of an encode from uncompressed pictures on 8 threads). Kept in
    // the heap, they are used again; the pipeline's window bounds how many
    // there are.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

void FieldSizeChain::Patch(uint8_t* frame, uint32_t length, int fieldsPerFrame) {
    uint32_t offset = 0;
    for (int field = 0; field < fieldsPerFrame; ++field) {
        if (length < FIELD_HEADER_SIZE || offset > length - FIELD_HEADER_SIZE) return;
        uint8_t* header = frame + offset;
        uint32_t size = ReadBigEndian32(header + FIELD_OFFSET_SIZE);
        WriteBigEndian32(header + FIELD_OFFSET_PREVIOUS_SIZE, last_);
        last_ = size;
        if (size == 0) return;
        offset += size;
    }
}
