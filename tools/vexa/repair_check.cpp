/*
 * Keeps a compact record of what goes into a new file and later reads that file back against it.
 * AddFrame and AddSound are called in writing order, since Check matches frames by position and
 * sound by one running sum. Check then walks the new file once, holding each frame to its recorded
 * size and sum and, where the source can be opened again, to the source's bytes too. The first
 * difference ends the walk and is returned as text.
 */
#include "tools/vexa/repair_check.h"

#include <stdio.h>
#include <string.h>

extern "C" {
#include <libavutil/adler32.h>
}

#include "host/frame_check.h"

namespace {

uint32_t Sum(const uint8_t* data, size_t size, uint32_t sum = 1) {
    // In steps the library's length type takes.
    while (size > 0) {
        // A size_t may be wider than the length type of av_adler32_update, so larger data goes in
        // pieces of at most 1 GiB, each starting from the sum before it.
        size_t step = size < (1u << 30) ? size : (1u << 30);
        sum = (uint32_t)av_adler32_update(sum, data, step);
        data += step;
        size -= step;
    }
    return sum;
}

// The chunk's data as the source file holds it now; false when it cannot be
// read there.
bool ReadSourceChunk(FILE* source, int64_t header, uint32_t size, std::vector<uint8_t>* data) {
    data->resize(size);
    // The data begins behind the chunk's 8-byte header, the four-character code and the size.
    if (fseeko(source, (off_t)header + 8, SEEK_SET) != 0) return false;
    return size == 0 || fread(data->data(), 1, size, source) == size;
}

}  // namespace

void RepairRecord::AddFrame(const TQXN_FRAME& source, bool kept) {
    FRAME f;
    f.kept = kept;
    f.pos = source.pos;
    f.size = kept ? (uint32_t)source.data.size() : 0;
    // 1 is the Adler-32 of no bytes at all, so a drop frame's entry agrees with its size of 0.
    f.sum = kept ? Sum(source.data.data(), source.data.size()) : 1;
    frames_.push_back(f);
}

void RepairRecord::AddSound(const std::vector<PacketPtr>& packets) {
    for (const PacketPtr& p : packets) {
        if (p->size <= 0) continue;
        // The sum runs on from packet to packet, so only the bytes and their order count: 4000
        // bytes in one packet or in two give the same sum. Check can therefore compare sound that
        // the reader splits differently.
        soundSum_ = Sum(p->data, (size_t)p->size, soundSum_);
        soundBytes_ += p->size;
    }
}

std::string RepairRecord::Check(const std::string& sourcePath, const std::string& newPath, bool withSound) const {
    SOUND_CHOICE sound;
    sound.wanted = withSound;
    TqxnSource copy(newPath, sound);
    // Standard input cannot be read a second time; its frames are held to the recorded sums alone.
    FILE* source = IsStandardStream(sourcePath) ? nullptr : fopen(sourcePath.c_str(), "rb");
    std::string problem;
    TQXN_FRAME frame;
    std::vector<PacketPtr> packets;
    std::vector<uint8_t> stored;
    uint32_t soundSum = 1;
    int64_t soundBytes = 0;
    auto takeSound = [&] {
        for (const PacketPtr& p : packets)
            if (p->size > 0) {
                soundSum = Sum(p->data, (size_t)p->size, soundSum);
                soundBytes += p->size;
            }
        packets.clear();
    };
    size_t k = 0;
    for (; problem.empty() && copy.Next(frame, withSound ? &packets : nullptr); ++k) {
        takeSound();
        if (k >= frames_.size()) {
            problem = Printf("it holds more frames than the %zu written", frames_.size());
            break;
        }
        const FRAME& f = frames_[k];
        if (!f.kept) {
            if (!frame.damaged || frame.damage != FRAME_DROPPED)
                problem = Printf("frame %zu is not the drop frame written in its place", k);
            continue;
        }
        if (frame.damaged || frame.data.size() != f.size || Sum(frame.data.data(), frame.data.size()) != f.sum) {
            problem = Printf("frame %zu is not the source's frame %s", k,
                             frame.damaged ? ("(" + std::string(FrameDamageText(frame.damage)) + ")").c_str()
                                           : "(its bytes differ)");
            continue;
        }
        // The sizes are known to agree here, so the comparison below stays inside both buffers.
        if (source && f.pos >= 0) {
            if (!ReadSourceChunk(source, f.pos, f.size, &stored))
                problem = Printf("frame %zu cannot be read again from the source at byte %lld", k, (long long)f.pos);
            else if (memcmp(stored.data(), frame.data.data(), f.size) != 0)
                problem = Printf("frame %zu differs from the source's chunk at byte %lld", k, (long long)f.pos);
        }
    }
    if (source) fclose(source);
    if (!problem.empty()) return problem;
    if (k < frames_.size()) return Printf("it holds %zu of the %zu frames written", k, frames_.size());
    // Sound that was read behind the last frame is still waiting in packets and belongs to the
    // total.
    takeSound();
    if (withSound && (soundBytes != soundBytes_ || soundSum != soundSum_))
        return Printf("its sound is not the source's (%lld bytes, %lld taken from the source)", (long long)soundBytes,
                      (long long)soundBytes_);
    return std::string();
}
