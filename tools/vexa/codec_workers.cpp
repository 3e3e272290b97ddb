#include "tools/vexa/codec_workers.h"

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
