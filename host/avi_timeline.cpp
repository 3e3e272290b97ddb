// The timeline in the order a host hands it on, and what is wrong with the
// file as a whole. With a usable index every video entry is a frame in its
// place and every sound entry a piece of the sound, in the order of their
// chunks in the file; the chunks after the last one the index names (a
// capture that went on after its index was written, an OpenDML part whose
// index was never written) follow as the walk finds them. Without one the
// walk is the timeline.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>

#include "host/avi_entry_state.h"
#include "host/avi_timeline.h"

namespace {

std::string Digits(long long v) { return std::to_string(v); }

// Video chunks the index does not name, before the last chunk it names: a
// chunk between the chunks of the entries around an entry that names no
// chunk takes that entry's place; the others have no place on the index's
// timeline.
void PlaceUnnamedChunks(AVI_TIMELINE* t, int64_t namedEnd) {
    // Sorted below, because the entries come in index order while the binary search needs rising
    // positions.
    std::vector<int64_t> named;
    for (const AVI_ENTRY& e : t->videoEntries)
        if (e.there || e.state == ENTRY_SAME) named.push_back(e.pos);
    for (const AVI_ENTRY& e : t->soundEntries)
        if (e.there) named.push_back(e.pos);
    std::sort(named.begin(), named.end());
    std::vector<size_t> unnamed;
    for (size_t i = 0; i < t->chunks.size(); ++i) {
        AVI_TIMELINE::CHUNK& c = t->chunks[i];
        // Sets 1 for a chunk that is empty or named by an entry and 0 for one the index leaves
        // out. NextTimelineItem hands on only video chunks still at 0.
        c.used = c.size == 0 || std::binary_search(named.begin(), named.end(), c.pos) ? 1 : 0;
        if (!c.used && c.kind == 1 && c.size > 0 && c.pos < namedEnd) unnamed.push_back(i);
        if (!c.used && c.pos >= namedEnd) c.used = 2;  // past the index: the walk's
    }
    // Both u and before only move forward, which relies on chunks being in file order. With
    // entries at 100 and 400, two entries between them that name nothing, and unnamed chunks at
    // 200 and 300, the first entry takes 200 and the second 300.
    size_t u = 0;
    int64_t before = -1;
    for (size_t k = 0; k < t->videoEntries.size(); ++k) {
        AVI_ENTRY& e = t->videoEntries[k];
        // The comparison leans on the order of AVI_ENTRY_STATE: the three states that found a
        // chunk of the right size come first.
        if (e.state <= ENTRY_RENAMED || e.state == ENTRY_SAME) {
            before = e.pos;
            continue;
        }
        // A zero-length entry is a drop frame, not a lost chunk, so it must not take one.
        if (e.state != ENTRY_NOTHING && e.state != ENTRY_OUTSIDE) continue;
        // The upper bound is the next entry that found its chunk; with none left, a chunk at any
        // later position will do.
        int64_t after = INT64_MAX;
        for (size_t j = k + 1; j < t->videoEntries.size(); ++j)
            if (t->videoEntries[j].state <= ENTRY_RENAMED) {
                after = t->videoEntries[j].pos;
                break;
            }
        while (u < unnamed.size() && t->chunks[unnamed[u]].pos < before) ++u;
        if (u < unnamed.size() && t->chunks[unnamed[u]].pos > before && t->chunks[unnamed[u]].pos < after) {
            AVI_TIMELINE::CHUNK& c = t->chunks[unnamed[u++]];
            c.used = 1;
            e.pos = c.pos;
            e.size = c.size;
            e.state = ENTRY_PLACED;
            ++t->unnamedPlaced;
            // Only the list of places stops growing once it reaches 120 characters; the count
            // above goes on.
            if (t->unnamedPlaces.size() < 120)
                t->unnamedPlaces += (t->unnamedPlaces.empty() ? "" : ", ") + Digits((long long)k);
            // The placed chunk becomes the lower bound, so the next empty place can only take a
            // later one.
            before = c.pos;
        }
    }
}

void ReadChunkData(AVI_TIMELINE* t, TIMELINE_ITEM* item, int64_t pos, uint32_t size) {
    // stored may come back smaller than size when the file ends early; EmitVideoEntry compares the
    // two to mark the frame as cut short.
    item->pos = pos;
    item->stored = TakeChunkData(t, pos, size, &item->data);
}

// Turns one sound entry into a queued piece, a stretch of silence, or a count of lost bytes. It
// may therefore leave pending empty, which NextTimelineItem's loop allows for.
void EmitSoundEntry(AVI_TIMELINE* t, const AVI_ENTRY& e) {
    if (e.size == 0) return;
    const AVI_SOUND_FORMAT& a = t->soundFormat;
    if (e.state <= ENTRY_RENAMED || e.state == ENTRY_SAME) {
        TIMELINE_ITEM item;
        item.sound = true;
        ReadChunkData(t, &item, e.pos, e.size);
        // The totals are copied before this chunk is added, so the item carries the place in the
        // sound where it starts.
        item.soundBytes = t->soundBytes;
        item.soundChunks = t->soundChunks;
        t->soundBytes += (int64_t)item.stored;
        ++t->soundChunks;
        t->pending.push_back(std::move(item));
        return;
    }
    // Sound that cannot be read: silence of its length where its blocks
    // can be made silent; otherwise named, with what it shifts. An entry
    // far larger than the chunks that are there (a size the damage wrote)
    // is no length to fill.
    const int64_t size = a.fixedBlocks ? (int64_t)e.size - (int64_t)e.size % a.blockAlign : 0;
    // The limit is twice the largest chunk found or one second of sound, whichever is more. At
    // 176400 bytes a second with chunks of 17640, an entry of 300000 bytes is filled, while one of
    // 500000 is counted as lost.
    const int64_t plausible = 2 * (int64_t)std::max<uint32_t>(t->largestSound, std::max<uint32_t>(a.bytesPerSecond, a.blockAlign));
    if (size > 0 && size <= (8 << 20) && size <= plausible) {
        // The size is already rounded down to whole blocks (1003 bytes with blocks of 4 give
        // 1000), so the sound after it stays aligned. The 8 steps over the chunk header to where
        // the data would begin.
        AddAviSilence(t, size, e.pos + 8);
        ++t->soundFilled;
    } else {
        ++t->soundLost;
        // Counts the full size from the index, since TimelineFindings works out from it how early
        // the later sound comes.
        t->soundLostBytes += e.size;
    }
}

// A kept chunk takes a frame number of its own, so each frame after it is numbered one higher than
// its place in the index. A chunk not kept is only counted, and the numbering stays as it was.
void EmitUnnamed(AVI_TIMELINE* t, const AVI_TIMELINE::CHUNK& c) {
    if (!t->keepUnnamed) {
        ++t->unnamedLeft;
        return;
    }
    TIMELINE_ITEM item;
    item.number = t->nextNumber++;
    item.unnamed = true;
    ReadChunkData(t, &item, c.pos, c.size);
    ++t->unnamedKept;
    t->pending.push_back(std::move(item));
}

// Queues one item for the entry whatever its state, so a frame that cannot be read still holds its
// place and number and the later frames do not move up.
void EmitVideoEntry(AVI_TIMELINE* t, size_t k) {
    const AVI_ENTRY& e = t->videoEntries[k];
    TIMELINE_ITEM item;
    item.number = t->nextNumber++;
    const long long pos = (long long)e.pos;
    switch (e.state) {
        case ENTRY_EMPTY:
            item.damaged = true;
            item.damage = FRAME_DROPPED;
            break;
        case ENTRY_SAME:
            item.damaged = true;
            item.damage = FRAME_SAME_CHUNK;
            // Only the number is kept here; no data is read a second time, and TimelineFindings
            // reports how many such frames there were.
            t->sameChunk.push_back(item.number);
            break;
        case ENTRY_ZERO_NAME:
            // Size and data agree with the index, so the frame is not marked damaged; the lost
            // name shows up only as a count in the findings.
            ++t->renamedKept;
            ReadChunkData(t, &item, e.pos, e.size);
            break;
        case ENTRY_LANDS:
        case ENTRY_PLACED:
            ReadChunkData(t, &item, e.pos, e.size);
            if (item.stored < e.size) {
                item.damaged = true;
                item.reason = CutShortReason(item.stored);
            }
            break;
        case ENTRY_RENAMED: {
            // The data is read although the frame is marked damaged, so whoever takes the item can
            // still use the bytes.
            ReadChunkData(t, &item, e.pos, e.size);
            uint8_t h[4] = {0, 0, 0, 0};
            ReadAviBytes(t, e.pos, h, 4);
            std::string shown;
            // Bytes outside printable ASCII become question marks so that the reason stays
            // readable text.
            for (uint8_t c : h) shown += c >= 0x20 && c <= 0x7E ? (char)c : '?';
            const int n = t->streams[(size_t)t->video].number;
            char id[8];
            // Chunk names start with the stream's number in two digits, so stream 0 is shown as
            // 00dc.
            snprintf(id, sizeof id, "%02d", n % 100);
            item.damaged = true;
            item.reason = "the chunk at byte " + Digits(pos) + " is named " + shown + ", not the video stream's " + id + "dc";
            break;
        }
        case ENTRY_NOTHING:
            item.damaged = true;
            item.reason = "no chunk at byte " + Digits(pos) + ", where the index places it (" + Digits(e.size) + " bytes)";
            break;
        default: {  // outside the file
            item.damaged = true;
            const int64_t size = t->bytes.size;
            // Tells a chunk whose header does not fit from one whose data runs over. In a file of
            // 1000 bytes, an entry at 995 is outside the file, while one at 990 with 50 bytes is
            // cut short.
            item.reason = std::string(e.pos + 8 > size ? "outside the file" : "cut short") + ": the index places " +
                          Digits(e.size) + " bytes at byte " + Digits(pos) + ", the file ends at " + Digits((long long)size);
            break;
        }
    }
    t->pending.push_back(std::move(item));
}

// Where the chunks the index names end: the walk goes on from there.
int64_t NamedEnd(const AVI_TIMELINE& t) {
    // Stays -1 when no entry has a chunk. Otherwise it is the end of the furthest one with its pad
    // byte: a chunk at 100 with 51 bytes ends at 100 + 8 + 51 + 1 = 160.
    int64_t end = -1;
    for (const std::vector<AVI_ENTRY>* list : {&t.videoEntries, &t.soundEntries})
        for (const AVI_ENTRY& e : *list)
            if (e.there || e.state == ENTRY_PLACED)
                end = std::max(end, e.pos + 8 + (int64_t)e.size + (int64_t)(e.size & 1));
    return end;
}

}  // namespace

// Overwrites the whole of t, so settings made on it before the call are lost. The headers must be
// read before the index is checked, because that check needs the streams, the parts and the place
// of idx1.
bool OpenAviTimeline(const AVI_BYTES& bytes, int soundTrack, AVI_TIMELINE* t, std::string* problem) {
    *t = AVI_TIMELINE();
    t->bytes = bytes;
    if (!ReadAviHeaders(t, soundTrack, problem)) return false;
    t->tally.withSound = t->sound >= 0;
    CheckAviIndex(t);
    if (t->indexed) {
        // An index that names a chunk again is taken as it stands (it marks
        // frames the capture missed that way): the chunks between and after
        // its entries are not looked for.
        bool again = false;
        for (const AVI_ENTRY& e : t->videoEntries) again = again || e.state == ENTRY_SAME;
        // When skipped, t->chunks stays empty, so PlaceUnnamedChunks has nothing to place and no
        // unnamed chunks are handed on.
        if (!again) ListAviChunks(t);
        const int64_t end = NamedEnd(*t);
        // The end is taken before placing, as it decides which chunks belong to the walk. With no
        // chunk named at all, INT64_MAX keeps every listed chunk on the index's side, and walkAt
        // below becomes -1, so none is handed on twice.
        PlaceUnnamedChunks(t, end < 0 ? INT64_MAX : end);
        t->walkAt = again ? -1 : end;
    } else {
        // Steps over the word "movi" to the first chunk. Phase 1 goes straight to the walk, as
        // there are no entries to go through.
        t->walkAt = t->parts.empty() || t->parts[0].movie < 0 ? -1 : t->parts[0].movie + 4;
        t->phase = 1;
    }
    return true;
}

// Works in phases: 0 goes through the index entries, 1 walks the chunks after them, 2 is the end.
// The loop repeats because one step may queue several items or none. Returns false, leaving item
// untouched, once all phases are done and the queue is empty.
bool NextTimelineItem(AVI_TIMELINE* t, TIMELINE_ITEM* item) {
    while (t->pending.empty()) {
        if (t->phase == 0) {
            if (t->nextVideo < t->videoEntries.size()) {
                const AVI_ENTRY& v = t->videoEntries[t->nextVideo];
                // Drop frames and repeated chunks have no place of their own in the file, so they
                // go out at once, without drawing sound or unnamed chunks ahead of them.
                const int64_t at = v.state == ENTRY_EMPTY || v.state == ENTRY_SAME ? -1 : v.pos;
                // The sound and the unnamed chunks before the frame's chunk;
                // a long run of sound is handed on a part at a time.
                size_t emitted = 0;
                while (t->nextSound < t->soundEntries.size() && at >= 0 && t->soundEntries[t->nextSound].pos < at &&
                       emitted++ < 64)
                    EmitSoundEntry(t, t->soundEntries[t->nextSound++]);
                // The count passes 64 only when the limit stopped the loop. nextVideo has not
                // moved, so the same video entry is taken up again after the queued sound is
                // handed on.
                if (emitted > 64) continue;
                for (; t->nextChunk < t->chunks.size() && at >= 0 && t->chunks[t->nextChunk].pos < at; ++t->nextChunk)
                    if (t->chunks[t->nextChunk].used == 0 && t->chunks[t->nextChunk].kind == 1)
                        EmitUnnamed(t, t->chunks[t->nextChunk]);
                EmitVideoEntry(t, t->nextVideo++);
                continue;
            }
            // Sound that lies after the last video chunk is still due once the video entries run
            // out.
            if (t->nextSound < t->soundEntries.size()) {
                EmitSoundEntry(t, t->soundEntries[t->nextSound++]);
                continue;
            }
            for (; t->nextChunk < t->chunks.size(); ++t->nextChunk)
                if (t->chunks[t->nextChunk].used == 0 && t->chunks[t->nextChunk].kind == 1)
                    EmitUnnamed(t, t->chunks[t->nextChunk]);
            t->phase = 1;
            // Remembers the first frame number past the index, from which TimelineFindings counts
            // and names the frames the walk added.
            t->walkFrom = t->nextNumber;
            continue;
        }
        if (t->phase == 1) {
            // Even when the walk reports its end, items it has queued are handed on first, because
            // the loop tests pending before the phase.
            if (t->walkAt < 0 || !WalkAviChunks(t)) t->phase = 2;
            // Takes the position of the first frame found past the index and skips sound; once set
            // it is not changed.
            if (t->indexed && t->pastIndexFrom < 0)
                for (const TIMELINE_ITEM& i : t->pending)
                    if (!i.sound) {
                        t->pastIndexFrom = i.pos;
                        break;
                    }
            continue;
        }
        return false;
    }
    *item = std::move(t->pending.front());
    t->pending.pop_front();
    return true;
}

// Gives true counts only after NextTimelineItem has returned false, since nextNumber, the sound
// totals and the walk's results grow while items are drawn.
std::vector<FILE_FINDING_ENTRY> TimelineFindings(const AVI_TIMELINE& t) {
    std::vector<FILE_FINDING_ENTRY> list;
    const long found = t.nextNumber;
    const uint32_t count = HeaderFrameCount(t);
    const bool unwritten = HeaderCountUnwritten(t);
    const long pastIndex = t.indexed ? t.nextNumber - t.walkFrom : 0;
    // A part of the file after the first that was never closed: the
    // capture stopped while writing it.
    int openPart = -1;
    for (size_t i = 1; i < t.parts.size(); ++i)
        if (!t.parts[i].closed && openPart < 0) openPart = (int)i;
    // One cut finding at most comes from this chain. A written count is compared first: 1000 in
    // the header against 940 frames found reports the cut, while more frames found than the header
    // says does not.
    if (!unwritten && count > (uint32_t)found) {
        list.push_back(CutFileFinding(count, (uint64_t)found));
    } else if (unwritten && (!t.indexed || pastIndex > 0 || t.indexEntriesCut >= 0)) {
        list.push_back({FILE_CUT, "the header's frame count was never written (" + Digits(count) + "); the file holds " +
                                      Digits(found)});
    } else if (openPart > 0) {
        // Parts are counted from 1 in the text, so index 1 reads as RIFF part 2.
        list.push_back({FILE_CUT, "RIFF part " + Digits(openPart + 1) + " (from byte " +
                                      Digits((long long)t.parts[(size_t)openPart].at) +
                                      ") was never closed: its sizes were never written; the file holds " + Digits(found) +
                                      " frames"});
    }
    if (!t.indexProblem.empty()) {
        // These branches share one kind of finding, from the most specific cause down. A file read
        // through a pipe gets none of the first two, as its index is not looked at.
        list.push_back({FILE_NO_INDEX, t.indexProblem});
    } else if (!t.indexed && t.bytes.seekable) {
        list.push_back({FILE_NO_INDEX, "the frames were found by reading the file through"});
    } else if (pastIndex > 0) {
        std::string where;
        // The last part that starts at or before the position wins: with later parts at 1000 and
        // 2000, byte 2500 is in RIFF part 3.
        for (size_t i = 1; i < t.parts.size(); ++i)
            if (t.pastIndexFrom >= t.parts[i].at) where = ", in RIFF part " + Digits((long long)i + 1);
        list.push_back({FILE_NO_INDEX, "frames " + Digits(t.walkFrom) + " to " + Digits(found - 1) + " (from byte " +
                                           Digits((long long)t.pastIndexFrom) + where +
                                           ") are not in the index: they were found by reading the file through"});
    }
    // Zero is a real result, an index of which no whole entry is left, so the test is for not
    // negative.
    if (t.indexEntriesCut >= 0)
        list.push_back({FILE_INDEX_CUT, "the file ends inside it: " + Digits(t.indexEntriesCut) + " of its " +
                                            Digits(t.indexEntriesWritten) + " entries are there"});
    if (!t.sameChunk.empty())
        list.push_back({FILE_SHARED_CHUNK,
                        Digits((long long)t.sameChunk.size()) + " entries name the chunk of the entry before them again"});
    if (t.lastCut) list.push_back({FILE_LAST_CHUNK_CUT, "frame " + Digits(t.lastCutFrame) + " is cut short"});
    list.insert(list.end(), t.stretches.begin(), t.stretches.end());
    if (t.unnamedPlaced || t.unnamedKept || t.unnamedLeft)
        list.push_back(UnnamedChunksFinding((uint64_t)t.unnamedPlaced, t.unnamedPlaces, (uint64_t)t.unnamedKept,
                                            (uint64_t)t.unnamedLeft));
    if (t.renamedKept)
        list.push_back({FILE_NAMES_LOST, Digits(t.renamedKept) +
                                             (t.renamedKept == 1 ? " chunk whose name alone was zeroed (its size and "
                                                                   "data are there) is kept as the frame it holds"
                                                                 : " chunks whose names alone were zeroed (their sizes "
                                                                   "and data are there) are kept as the frames they hold")});
    const AVI_SOUND_FORMAT& a = t.soundFormat;
    // A format without a byte rate gives 0 here, and the texts below then show 0.000 s instead of
    // dividing by zero.
    const double perSecond = a.bytesPerSecond > 0 ? (double)a.bytesPerSecond : 0;
    if (t.soundFilled) {
        char text[120];
        // With 176400 filled bytes at 176400 bytes a second, three chunks read as "3 chunks, 1.000
        // s".
        snprintf(text, sizeof text, "%ld chunk%s, %.3f s", t.soundFilled, t.soundFilled == 1 ? "" : "s",
                 perSecond > 0 ? (double)t.soundFilledBytes / perSecond : 0.0);
        list.push_back({FILE_SOUND_FILLED, text});
    }
    if (t.soundLost) {
        char text[240];
        snprintf(text, sizeof text,
                 "%ld chunk%s (%lld bytes) of a sound whose blocks cannot be made silent: the sound after %s comes "
                 "%.3f s early",
                 t.soundLost, t.soundLost == 1 ? "" : "s", (long long)t.soundLostBytes, t.soundLost == 1 ? "it" : "them",
                 perSecond > 0 ? (double)t.soundLostBytes / perSecond : 0.0);
        list.push_back({FILE_SOUND_LOST, text});
    }
    if (t.zeroTail >= 0)
        list.push_back({FILE_ZERO_TAIL, "bytes " + Digits((long long)t.zeroTail) + " to " + Digits((long long)t.zeroTailEnd) +
                                            " after the last chunk are zero: space the capture set aside and never "
                                            "filled"});
    return list;
}

bool ReadAviTimeline(const char* path, AVI_TIMELINE_SUMMARY* summary) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    AVI_TIMELINE t;
    std::string problem;
    // The byte source keeps the address of fd, so fd must stay open and in scope until the last
    // item and the findings are read. A sound track of -1 selects no sound.
    bool ok = OpenAviTimeline(FileBytes(&fd), -1, &t, &problem);
    // Set after the open, which resets t and would undo it.
    t.withData = false;
    if (ok) {
        *summary = AVI_TIMELINE_SUMMARY();
        summary->headerFrames = HeaderFrameCount(t);
        summary->indexed = t.indexed;
        summary->format = t.streams[(size_t)t.video].format;
        TIMELINE_ITEM item;
        while (NextTimelineItem(&t, &item)) {
            if (item.sound) continue;
            ++summary->frames;
            // Frames are added as they are drawn, in rising number; TimelineDamage searches this
            // list by halves and needs that order.
            if (item.damaged) summary->damaged.push_back({item.number, item.damage, item.reason, ACTION_NONE});
        }
        summary->findings = TimelineFindings(t);
    }
    close(fd);
    return ok;
}

// held is the number of frames the player got and must be below frames. With 90 of 100 the text
// names frames 90 to 99 and a stop after frame 89; zero has its own wording, as there is no last
// frame to name.
FILE_FINDING_ENTRY NotShownFinding(uint64_t held, uint64_t frames) {
    std::string detail = "frames " + std::to_string(held) + " to " + std::to_string(frames - 1) + " of the " +
                         std::to_string(frames) + " the file holds: the player's demuxer ";
    detail += held ? "stops after frame " + std::to_string(held - 1) : std::string("hands over none of them");
    detail += "; vexa repair makes a file that plays whole";
    return {FILE_NOT_SHOWN, detail};
}

// Works on a copy, so the summary can be asked again with another count without the extra finding
// piling up.
std::vector<FILE_FINDING_ENTRY> PlayerFindingsAtEnd(const AVI_TIMELINE_SUMMARY& summary, uint64_t held) {
    std::vector<FILE_FINDING_ENTRY> findings = summary.findings;
    if (held < (uint64_t)summary.frames) findings.push_back(NotShownFinding(held, (uint64_t)summary.frames));
    return findings;
}

// Returns a pointer into summary.damaged, good only while the summary lives and that list is
// unchanged. Without a usable index it gives null for any frame.
const FRAME_DAMAGE_ENTRY* TimelineDamage(const AVI_TIMELINE_SUMMARY& summary, long number) {
    if (!summary.indexed) return nullptr;
    auto it = std::lower_bound(summary.damaged.begin(), summary.damaged.end(), number,
                               [](const FRAME_DAMAGE_ENTRY& e, long n) { return e.frame < n; });
    // lower_bound may stop at a later frame, so the number is compared again. Drop frames and
    // repeated chunks are in the list too, but are not unreadable and give null.
    if (it == summary.damaged.end() || it->frame != number || it->damage != FRAME_UNREADABLE) return nullptr;
    return &*it;
}
