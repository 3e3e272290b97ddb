/*
 * Works out what a stream is, from a frame's bytes or from its stored format block, and words what
 * is wrong with the file around it. ProbeStream and StreamFromFormatBlock both settle on a row of
 * g_ResolutionTable, from which the field layout, field order and standard follow.
 * ReadAviHeaderCount gathers an AVI file's counts, and FileFindingsAtEnd turns them, with the
 * number of frames held, into findings. For damaged stretches, TallyChunk records the chunks seen
 * and FitLostStretch uses that record to work out how many chunks were lost.
 */
#include "host/stream_probe.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include <vector>

#include "format/frame_layout.h"
#include "host/avi_entry_state.h"
#include "host/avi_timeline.h"
#include "format/resolution_table.h"

namespace {

// JPEG stores its 16-bit values high byte first: 0x02 0xD0 is 720.
uint16_t ReadBigEndian16(const uint8_t* p) { return (uint16_t)((p[0] << 8) | p[1]); }

// Asked before FindResolutionByCode, whose answer is used as a table index without a further test.
bool CodeInCatalogue(int code) {
    for (int i = 0; i < RESOLUTION_COUNT; ++i)
        if (g_ResolutionTable[i].code == code) return true;
    return false;
}

// Lines stored in one field. The picture's height is made from fieldHeight alone, so the extra
// lines count towards sizes and JPEG headers but not towards the picture.
int CodedLines(const RESOLUTION_ENTRY& e) { return e.fieldHeight + e.extraLines; }

// Two bytes a pixel, then the end mark: a field of 720 x 288 coded lines takes 414720 bytes plus
// the mark.
uint32_t UncompressedFieldSize(const RESOLUTION_ENTRY& e) {
    return (uint32_t)e.width * (uint32_t)CodedLines(e) * 2u + UNCOMPRESSED_END_MARK_SIZE;
}

// The row of a JPEG frame: its first field's header names the code and the
// standard (2 PAL, 1 otherwise), as the compressor patches them in.
int JpegRow(const uint8_t* frame, size_t length, std::string* problem) {
    // The length test comes first because everything below reads at fixed offsets in the field
    // header.
    if (length < FIELD_HEADER_SIZE || frame[0] != 0xFF || frame[1] != 0xD8) {
        *problem = "neither a JPEG field nor an uncompressed frame of any resolution";
        return -1;
    }
    // The code and standard bytes mean something only inside the codec's own comment segment, so
    // both segment markers and both tags must match before they are read.
    if (memcmp(frame + FIELD_OFFSET_APP0, "\xFF\xE0", 2) != 0 || memcmp(frame + FIELD_OFFSET_AVI1_ID, "AVI1", 4) != 0 ||
        memcmp(frame + FIELD_OFFSET_COM, "\xFF\xFE", 2) != 0 || memcmp(frame + FIELD_OFFSET_COM_TAG, "VEXA", 4) != 0) {
        *problem = "the first field's header names no resolution";
        return -1;
    }
    int code = frame[FIELD_OFFSET_CODE];
    int standard = frame[FIELD_OFFSET_STANDARD];
    // An uncompressed code is refused here too, since such a frame has no JPEG header to name it.
    if (!CodeInCatalogue(code) || IsUncompressedCode(code)) {
        char text[96];
        snprintf(text, sizeof text, "the first field names resolution code 0x%02X, which no JPEG resolution has", code);
        *problem = text;
        return -1;
    }
    // Standard 1 selects the code's first row; any other value is treated like 2.
    int row = FindResolutionByCode(code, standard == 1);
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    // The baseline frame header must agree with the row. It describes one field, not the picture,
    // so its line count is compared with CodedLines.
    if (frame[FIELD_OFFSET_SOF0] != 0xFF || frame[FIELD_OFFSET_SOF0 + 1] != 0xC0 ||
        ReadBigEndian16(frame + FIELD_OFFSET_WIDTH) != e.width ||
        ReadBigEndian16(frame + FIELD_OFFSET_LINES) != CodedLines(e)) {
        char text[160];
        snprintf(text, sizeof text, "the first field's frame header does not give the %d x %d field of resolution code 0x%02X",
                 e.width, CodedLines(e), code);
        *problem = text;
        return -1;
    }
    return row;
}

// The row of an uncompressed frame: its length is that of exactly one
// resolution's fields, each closed by its end mark.
int UncompressedRow(const uint8_t* frame, size_t length) {
    // The length alone could match by chance, so each field's end mark is checked as well. With
    // two fields of F bytes the marks end at F and 2 * F. A row whose marks fail does not end the
    // search, and the first row that passes wins.
    for (int row = 0; row < RESOLUTION_COUNT; ++row) {
        const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
        if (!IsUncompressedCode(e.code)) continue;
        uint32_t field = UncompressedFieldSize(e);
        if (length != (size_t)field * e.fieldsPerFrame) continue;
        bool marked = true;
        for (int f = 1; f <= e.fieldsPerFrame; ++f)
            marked = marked && memcmp(frame + (size_t)field * f - UNCOMPRESSED_END_MARK_SIZE, g_UncompressedEndMark,
                                      UNCOMPRESSED_END_MARK_SIZE) == 0;
        if (marked) return row;
    }
    return -1;
}

// The block as the compressor writes it for the row's resolution.
void FillFormatBlock(int row, CODEC_FORMAT* block) {
    // The memset leaves zero in whatever is not set below. The height is that of the whole
    // picture, both fields where there are two, without the extra lines.
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    memset(block, 0, sizeof *block);
    block->header.biSize = CODEC_FORMAT_SIZE;
    block->header.biWidth = e.width;
    block->header.biHeight = e.fieldsPerFrame * e.fieldHeight;
    block->header.biPlanes = 1;
    block->header.biBitCount = 24;
    block->header.biCompression = FOURCC_TQXN;
    block->biExtDataOffset = offsetof(CODEC_FORMAT, jpeg);
    block->jpeg.JPEGSize = sizeof(JPEGINFOHEADER);
    block->jpeg.JPEGProcess = 0;  // baseline
    block->jpeg.JPEGColorSpaceID = 2;  // YCbCr
    block->jpeg.JPEGBitsPerSample = 8;
    block->jpeg.JPEGHSubSampling = 2;
    block->jpeg.JPEGVSubSampling = 1;
    // A row that is neither PAL nor NTSC is looked up as NTSC, so the next test keeps it from
    // taking an NTSC choice's name; it gets the table's own name instead.
    int choice = FindChoice(e.code, IsPalRow(e) ? "PAL" : "NTSC");
    if (choice > 0 && (IsPalRow(e) || IsNtscRow(e)))
        FormatChoiceDisplayName(choice, block->resolutionName, RESOLUTION_NAME_LIMIT);
    else
        snprintf(block->resolutionName, RESOLUTION_NAME_LIMIT, "%s", e.name);
    // Code and videoStandard together must lead back to this row, because StreamFromFormatBlock
    // finds it again from those two alone.
    block->resolutionCode = e.code;
    // The decompressor takes the first row of a code for standard 1 and the
    // one after it otherwise.
    block->videoStandard = FindResolutionByCode(e.code, true) == row ? 1 : 2;
}

// What the row says of its pictures: interlacing, field order, standard.
void DescribeRow(int row, PROBED_STREAM* stream) {
    // Needs a valid row. Both ways of identifying a stream end here, so a probed stream and one
    // read from a format block are described alike.
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    stream->row = row;
    stream->interlaced = e.fieldsPerFrame == 2;
    stream->standard = IsPalRow(e) ? 2 : IsNtscRow(e) ? 1 : 0;
    // The decompressor places field 1 where FieldStartLine says: on the
    // picture's second line, the field is the bottom one.
    static uint8_t lines[2];
    // Only the address FieldStartLine returns matters: the two bytes stand for two picture lines
    // one byte apart, so lines + 1 means the second line. A row without a standard is asked about
    // as standard 1.
    stream->bottomFieldFirst =
        stream->interlaced && FieldStartLine(e.code, stream->standard == 2 ? 2 : 1, lines, 1, 1) == lines + 1;
}

}  // namespace

// The uncompressed test runs first and gives no reason when it fails; the reason reported is the
// one from JpegRow. On failure *stream is left untouched.
bool ProbeStream(const uint8_t* frame, size_t length, PROBED_STREAM* stream, std::string* problem) {
    problem->clear();
    int row = UncompressedRow(frame, length);
    if (row < 0) row = JpegRow(frame, length, problem);
    if (row < 0) return false;
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    FillFormatBlock(row, &stream->block);
    stream->geometry.fieldsPerFrame = e.fieldsPerFrame;
    stream->geometry.width = e.width;
    // Lines of one field with the extra ones, whereas stream->height below counts the visible
    // lines of the whole frame.
    stream->geometry.codedLines = CodedLines(e);
    stream->geometry.uncompressed = IsUncompressedCode(e.code);
    stream->width = e.width;
    stream->height = e.fieldsPerFrame * e.fieldHeight;
    DescribeRow(row, stream);
    return true;
}

// extra is what follows the 40-byte BITMAPINFOHEADER, so a 96-byte block needs exactly 56 bytes of
// it. The resolution code is not examined here; StreamFromFormatBlock does that. *problem is set
// only on failure.
bool RebuildFormatBlock(uint32_t fourcc, int width, int height, int bitCount, const uint8_t* extra, size_t extraSize,
                        CODEC_FORMAT* block, std::string* problem) {
    const size_t rest = CODEC_FORMAT_SIZE - sizeof(BITMAPINFOHEADER);
    if (!extra || extraSize != rest) {
        char text[96];
        snprintf(text, sizeof text, "the stream format has %zu bytes after its header, not the %zu of a full block",
                 extra ? extraSize : (size_t)0, rest);
        *problem = text;
        return false;
    }
    memset(block, 0, sizeof *block);
    memcpy((uint8_t*)block + sizeof(BITMAPINFOHEADER), extra, rest);
    // By now the block has been written, so its contents count only when the result is true.
    if (block->biExtDataOffset != offsetof(CODEC_FORMAT, jpeg) || block->jpeg.JPEGSize != sizeof(JPEGINFOHEADER)) {
        *problem = "the bytes after the stream format's header are no JPEG extension of this codec";
        return false;
    }
    // The header as the compressor writes it; its nominal image size is
    // not handed on, and each frame brings its own length anyway.
    block->header.biSize = CODEC_FORMAT_SIZE;
    block->header.biWidth = width;
    block->header.biHeight = height;
    block->header.biPlanes = 1;
    // A depth of zero or less becomes 24, the depth FillFormatBlock writes.
    block->header.biBitCount = (WORD)(bitCount > 0 ? bitCount : 24);
    block->header.biCompression = fourcc;
    return true;
}

// Size and geometry come from the block's header, while fields per frame, extra lines and the kind
// of coding come from the table row. ProbeStream, which has no header, takes the size from the row
// as well.
bool StreamFromFormatBlock(const CODEC_FORMAT& block, PROBED_STREAM* stream, std::string* problem) {
    problem->clear();
    int code = block.resolutionCode;
    if (block.header.biSize != CODEC_FORMAT_SIZE || !CodeInCatalogue(code)) {
        char text[96];
        snprintf(text, sizeof text, "the stream format names resolution code 0x%02X, which no resolution has", code);
        *problem = text;
        return false;
    }
    int row = FindResolutionByCode(code, block.videoStandard == 1);
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    stream->block = block;
    stream->width = block.header.biWidth;
    // A negative height marks a top-down bitmap; the stream's own height is kept positive.
    stream->height = block.header.biHeight < 0 ? -block.header.biHeight : block.header.biHeight;
    stream->geometry = StreamGeometry(e.fieldsPerFrame, e.extraLines, IsUncompressedCode(e.code), stream->width,
                                      stream->height);
    DescribeRow(row, stream);
    return true;
}

// PAL pixels are 12:11, so 704 of them span 768 square ones, 4:3 against 576 lines. NTSC pixels
// are 10:11, so 704 span 640, 4:3 against 480. Without a standard the pixels count as square.
void StreamPixelAspect(const PROBED_STREAM& s, unsigned* num, unsigned* den) {
    *num = s.standard == 2 ? 12 : s.standard == 1 ? 10 : 1;
    *den = s.standard == 0 ? 1 : 11;
}

// When the file does not open, *count keeps its old contents; when no timeline is found, it is
// reset and the result is false. The reason in problem is not passed on.
bool ReadAviHeaderCount(const char* path, AVI_HEADER_COUNT* count) {
    // The file as the host layer's timeline reads it, counted.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    AVI_TIMELINE t;
    std::string problem;
    const bool found = OpenAviTimeline(FileBytes(&fd), 0, &t, &problem);
    *count = AVI_HEADER_COUNT();
    if (found) {
        // The walk below needs no frame's bytes, only each item's kind and stored size.
        t.withData = false;
        const AVI_STREAM& video = t.streams[(size_t)t.video];
        count->frames = video.length;
        count->format = video.format;
        count->indexed = t.index >= 0 || video.superIndex >= 0;
        count->indexFrames = (uint32_t)t.indexVideo;
        count->indexOutside = (uint32_t)t.indexOutside;
        // Any entry that is not empty sets trailingEmpty back to 0, so only the run at the end
        // remains: empty, empty, filled, empty gives 1.
        for (const AVI_ENTRY& e : t.videoEntries) {
            count->trailingEmpty = e.state == ENTRY_EMPTY ? count->trailingEmpty + 1 : 0;
            count->sameChunk += e.state == ENTRY_SAME;
        }
        TIMELINE_ITEM item, last;
        // Sound items are passed over, so last ends as the final video item, whose stored size is
        // reported if that chunk is cut.
        while (NextTimelineItem(&t, &item))
            if (!item.sound) last = item;
        count->unnamedChunks = (uint32_t)t.unnamedLeft;
        if (!t.indexed && t.lastCut) {
            count->lastChunkCut = true;
            count->cutChunkBytes = last.stored;
        }
        if (!t.indexed) {
            count->lostStretches = t.stretches;
            count->lostFrames = (uint64_t)t.stretchFrames;
        }
    }
    // The timeline reads through fd, so it is closed only after the walk.
    close(fd);
    return found;
}

FILE_FINDING_ENTRY CutFileFinding(uint64_t counted, uint64_t held) {
    FILE_FINDING_ENTRY finding;
    finding.finding = FILE_CUT;
    finding.detail = "the header counts " + std::to_string(counted) + " frames, the file holds " + std::to_string(held);
    return finding;
}

// A file with an index is never reported as cut here. A count of 0 or 0xFFFFFFFF is taken as never
// written and always reported; otherwise the header must promise more than is held: 500 against
// 480 is a cut, 480 against 500 is not.
bool FindCutFile(const AVI_HEADER_COUNT& header, uint64_t held, FILE_FINDING_ENTRY* finding) {
    if (header.indexed) return false;
    bool unwritten = header.frames == 0 || header.frames == 0xFFFFFFFFu;
    if (!unwritten && header.frames <= held) return false;
    if (!unwritten) {
        *finding = CutFileFinding(header.frames, held);
    } else {
        finding->finding = FILE_CUT;
        finding->detail = "the header's frame count was never written (" + std::to_string(header.frames) +
                          "); the file holds " + std::to_string(held);
    }
    return true;
}

// held is raised by the lost frames before anything uses it. With 90 frames held, 10 lost and 100
// in the header there is no cut, and a last chunk cut short is named as frame 99.
std::vector<FILE_FINDING_ENTRY> FileFindingsAtEnd(const AVI_HEADER_COUNT& header, uint64_t held) {
    std::vector<FILE_FINDING_ENTRY> list;
    // The frames a lost stretch held are frames of the file too.
    held += header.lostFrames;
    FILE_FINDING_ENTRY cut;
    if (FindCutFile(header, held, &cut)) list.push_back(cut);
    if (!header.indexed) list.push_back({FILE_NO_INDEX, "the frames were found by reading the file through"});
    if (header.sameChunk > 0)
        list.push_back({FILE_SHARED_CHUNK,
                        std::to_string(header.sameChunk) + " entries name the chunk of the entry before them again"});
    // With no frame held, held - 1 would wrap around to a huge number.
    if (header.lastChunkCut && held > 0)
        list.push_back({FILE_LAST_CHUNK_CUT, "frame " + std::to_string(held - 1) + " is cut short"});
    list.insert(list.end(), header.lostStretches.begin(), header.lostStretches.end());
    if (header.unnamedChunks > 0) list.push_back(UnnamedChunksFinding(0, std::string(), 0, header.unnamedChunks));
    return list;
}

std::string CutShortReason(uint64_t bytes) {
    return "cut short: " + std::to_string(bytes) + " bytes of the chunk are in the file";
}

// Unusable means more than half outside: 5 of 10 entries still pass, 6 of 10 do not. An index
// without video entries is not judged unusable.
bool IndexUnusable(uint64_t outside, uint64_t entries) { return entries > 0 && outside * 2 > entries; }

// Carries the same FILE_NO_INDEX as a file that has no index; only the detail tells the two apart.
FILE_FINDING_ENTRY UnusableIndexFinding(uint64_t outside, uint64_t entries, bool readThrough) {
    std::string detail = "the index cannot be used (" + std::to_string(outside) + " of its " + std::to_string(entries) +
                         " video entries lie outside the file)";
    if (readThrough) detail += "; the frames were found by reading the file through";
    return {FILE_NO_INDEX, detail};
}

// kind is 1 for video, 2 for sound and 3 for anything else. A negative minimum means that no chunk
// of that kind has been seen yet, so the first size replaces it.
void TallyChunk(CHUNK_TALLY* t, int kind, int64_t bytes) {
    if (kind == 1) {
        t->videoMin = t->videoMin < 0 ? bytes : std::min(t->videoMin, bytes);
        t->videoMax = std::max(t->videoMax, bytes);
    } else if (kind == 2) {
        t->soundMin = t->soundMin < 0 ? bytes : std::min(t->soundMin, bytes);
        t->soundMax = std::max(t->soundMax, bytes);
    }
    if (kind != 3) {
        // balance is sound chunks less video chunks. Starting from 0, video, sound, video, sound
        // moves it through -1, 0, -1, 0, a range of -1 to 0 that shows how the file interleaves
        // the two.
        t->balance += kind == 2 ? 1 : -1;
        t->balanceMin = std::min(t->balanceMin, t->balance);
        t->balanceMax = std::max(t->balanceMax, t->balance);
    }
    // Once set this stays set, and FitLostStretch then gives no answer, as the tally holds no
    // sizes for other chunks.
    t->otherChunks = t->otherChunks || kind == 3;
    t->lastKind = kind;
}

// Looks for the one pair of frame and sound chunk counts that fills the stretch at the sizes seen
// so far and keeps the interleaving. No fit, or a second one, gives false. *frames and
// *soundChunks may have been written by then, so they count only on true.
bool FitLostStretch(const CHUNK_TALLY& t, int64_t bytes, int nextKind, long* frames, long* soundChunks) {
    const bool withSound = t.withSound;
    if (t.otherChunks || t.videoMin < 0 || (t.lastKind != 1 && t.lastKind != 2) || (nextKind != 1 && nextKind != 2))
        return false;
    if (withSound && t.soundMin < 0) return false;
    // In a stream without sound, the chunks on both sides of the stretch have to be video.
    if (!withSound && (t.lastKind != 1 || nextKind != 1)) return false;
    const long after = nextKind == 2 ? 1 : -1;
    // Bounds on sound less video inside the stretch. The balance must stay within its seen range
    // both after the stretch and after the next chunk. With balance 0, range -1 to 0 and video
    // next, both bounds are 0: as many sound chunks as frames. With sound next both are -1: one
    // frame more than sound chunks.
    const long lowest = withSound ? std::max(t.balanceMin - t.balance, t.balanceMin - t.balance - after) : 0;
    const long highest = withSound ? std::min(t.balanceMax - t.balance, t.balanceMax - t.balance - after) : 0;
    // A chunk takes 8 bytes of header, its data and a byte to make it even.
    const int64_t videoLeast = 8 + t.videoMin, videoMost = 9 + t.videoMax;
    // The sizes are still negative if no sound was seen; raising them to 0 keeps both values
    // positive, so the divisions below never divide by zero.
    const int64_t soundLeast = 8 + std::max<int64_t>(t.soundMin, 0), soundMost = 9 + std::max<int64_t>(t.soundMax, 0);
    long found = 0;
    // Without sound and with frames of 1000 bytes, each chunk takes 1008 or 1009. A stretch of
    // 3025 bytes is too long for two (2018), fits three (3024 to 3027), and four would need 4032,
    // so the answer is 3.
    for (int64_t n = 0; n * videoLeast <= bytes; ++n) {
        // The sound chunk counts m that fit with n frames: n * videoLeast +
        // m * soundLeast <= bytes <= n * videoMost + m * soundMost.
        int64_t low = 0, high = 0;
        if (withSound) {
            const int64_t rest = bytes - n * videoMost;
            // low rounds up what n frames at their largest leave uncovered; high rounds down the
            // room beside n at their smallest. With 1000-byte frames, 200-byte sound chunks and
            // equal counts, 2432 bytes and n = 2 give low = max(2, 414 / 209 rounded up) = 2 and
            // high = min(2, 416 / 208) = 2.
            low = std::max<int64_t>({n + lowest, 0, rest > 0 ? (rest + soundMost - 1) / soundMost : 0});
            high = std::min(n + highest, (bytes - n * videoLeast) / soundLeast);
            // No frames and no sound chunks is not an answer.
            if (n == 0) low = std::max<int64_t>(low, 1);
        } else if (n == 0 || bytes > n * videoMost) {
            continue;
        }
        if (low > high) continue;
        found += (long)(high - low + 1);
        // Two possible fits are as good as none, so the search ends at the second.
        if (found > 1) return false;
        *frames = (long)n;
        *soundChunks = (long)low;
    }
    return found == 1;
}

// A negative frames means the count is unknown; soundChunks, placed and sound are then ignored. to
// is the first byte after the stretch: 100 to 350 is 250 bytes. Text beyond the buffer is cut off.
FILE_FINDING_ENTRY LostStretchFinding(int64_t from, int64_t to, long frames, long soundChunks, bool placed,
                                      const std::string& sound) {
    char text[480];
    const long long a = (long long)from, b = (long long)to, size = b - a;
    if (frames < 0)
        snprintf(text, sizeof text,
                 "bytes %lld to %lld (%lld bytes) hold no chunk; how many frames they held cannot be known from the "
                 "chunks around them: the frames and the sound after them follow on without a gap, earlier than "
                 "their places",
                 a, b, size);
    else
        snprintf(text, sizeof text,
                 "bytes %lld to %lld (%lld bytes) hold no chunk; they held %ld frame%s and %ld sound chunk%s (the one "
                 "count whose chunks, at the sizes of those before them, fill the stretch): %s%s",
                 a, b, size, frames, frames == 1 ? "" : "s", soundChunks, soundChunks == 1 ? "" : "s",
                 placed ? "the frames are unreadable in their places"
                        : "the frames after them, where the demuxer finds them, come earlier than their places",
                 sound.c_str());
    return {FILE_LOST_STRETCH, text};
}

// Each count that is not zero adds its own clause, joined with "; ", and places is read only when
// placed is not zero. FileFindingsAtEnd uses only the last clause.
FILE_FINDING_ENTRY UnnamedChunksFinding(uint64_t placed, const std::string& places, uint64_t kept, uint64_t left) {
    std::string detail;
    if (placed)
        detail = std::to_string(placed) + " take the places of entries that name no chunk where they place it (frame " +
                 places + ")";
    if (kept)
        detail += (detail.empty() ? "" : "; ") + std::to_string(kept) +
                  " whose places the index does not give are kept as frames of their own, in file order (the frames "
                  "after each are a frame later)";
    if (left)
        detail += (detail.empty() ? "" : "; ") + std::to_string(left) +
                  " whose places the index does not give are left off the timeline (vexa repair keeps them)";
    return {FILE_UNNAMED_CHUNKS, detail};
}

FILE_FINDING_ENTRY NoWholeFrameFinding(uint64_t frames) {
    return {FILE_NO_WHOLE_FRAME, std::to_string(frames) + " frames, none whole"};
}

// The exact size keeps the copy within both buffers. Only the size is checked; whether the block
// names a known resolution is for StreamFromFormatBlock to find out.
bool StoredFormatBlock(const AVI_HEADER_COUNT& header, CODEC_FORMAT* block) {
    if (header.format.size() != sizeof(CODEC_FORMAT)) return false;
    memcpy(block, header.format.data(), sizeof(CODEC_FORMAT));
    return true;
}
