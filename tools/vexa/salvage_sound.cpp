#include "tools/vexa/salvage_sound.h"

#include <string.h>

void SoundChunks::Close(std::vector<PacketPtr>& ready) {
    if (!open_) return;
    ++chunks_;
    bytes_ += open_->size;
    ready.push_back(std::move(open_));
}

void SoundChunks::Add(std::vector<PacketPtr>& packets, std::vector<PacketPtr>& ready) {
    for (PacketPtr& p : packets) {
        // A part that starts where the open chunk's data ends is the same
        // chunk; a new chunk starts behind a chunk header.
        bool follows = open_ && p->pos >= 0 && open_->pos >= 0 && p->pos == open_->pos + open_->size &&
                       p->pts != AV_NOPTS_VALUE && open_->pts != AV_NOPTS_VALUE &&
                       p->pts == open_->pts + open_->duration;
        if (!follows) {
            Close(ready);
            open_ = std::move(p);
            continue;
        }
        int old = open_->size;
        if (av_grow_packet(open_.get(), p->size) < 0) throw std::bad_alloc();
        memcpy(open_->data + old, p->data, (size_t)p->size);
        open_->duration += p->duration;
    }
    packets.clear();
}

void SoundChunks::Finish(std::vector<PacketPtr>& ready) { Close(ready); }
