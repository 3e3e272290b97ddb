/*
 * Rebuilds a TQXn AVI from chunks that a scan found by their bytes, when the stream has no usable
 * header. The format block from the scan gives the resolution, geometry and pixel aspect, and
 * chunks are then copied in scan order: pictures through JudgeFrame and SalvageFrame, sound only
 * where ParseSoundFormat has supplied its format. What is written is also noted in a RepairRecord.
 * The finished file is checked against that record before it is committed, so a failed check
 * leaves no output in place.
 */
#include "tools/vexa/rebuild_stream.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "tools/vexa/commands.h"
#include "tools/vexa/damage_report.h"
#include "tools/vexa/file_safety.h"
#include "tools/vexa/frame_judge.h"
#include "tools/vexa/output.h"
#include "tools/vexa/repair_check.h"

// On failure only problem is set and par is left untouched; on success par is filled and problem
// is left alone.
bool ParseSoundFormat(const std::string& text, AVCodecParameters* par, std::string* problem) {
    char codec[64] = {0};
    int rate = 0, channels = 0;
    char rest = 0;
    // The trailing %c catches anything after the channel count: "pcm_s16le:48000:2" converts three
    // fields, "pcm_s16le:48000:2x" four, and is refused.
    if (sscanf(text.c_str(), "%63[^:]:%d:%d%c", codec, &rate, &channels, &rest) != 3 || rate <= 0 || rate > 768000 ||
        channels <= 0 || channels > 16) {
        *problem = "--audio takes CODEC:RATE:CHANNELS, e.g. pcm_s16le:48000:2";
        return false;
    }
    const AVCodec* decoder = avcodec_find_decoder_by_name(codec);
    const int bits = decoder ? av_get_bits_per_sample(decoder->id) : 0;
    // PCM alone: its chunks say nothing of their format, and any length of
    // them is whole samples.
    if (!decoder || strncmp(codec, "pcm_", 4) != 0 || bits <= 0 || bits % 8) {
        *problem = std::string("--audio: \"") + codec + "\" is not a PCM kind FFmpeg knows (pcm_s16le, pcm_u8, pcm_s24le, ...)";
        return false;
    }
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = decoder->id;
    par->sample_rate = rate;
    av_channel_layout_default(&par->ch_layout, channels);
    par->bits_per_coded_sample = bits;
    // One sample of all channels in bytes: 2 channels of 16 bits make 4, and at 48000 Hz a bit
    // rate of 1536000. RebuildFromFrames divides by this to time the sound, so it must not be
    // zero; the checks on bits and channels see to that.
    par->block_align = channels * bits / 8;
    par->bit_rate = (int64_t)rate * par->block_align * 8;
    return true;
}

int RebuildFromFrames(const REPAIR_OPTIONS& o, const SCANNED_STREAM& scan, const std::string& why) {
    const std::string& name = o.name;
    fprintf(stderr, "vexa: %s: %s; the stream is rebuilt from its frames: %s\n", name.c_str(), why.c_str(),
            DescribeScan(scan).c_str());
    const uint8_t* blockBytes = (const uint8_t*)&scan.stream.block;
    const FORMAT_BLOCK format(blockBytes, blockBytes + sizeof scan.stream.block);
    const STREAM_FORMAT stream = ReadStreamFormat(format);
    const RESOLUTION_INFO resolution = StreamResolution(name, format, stream);
    const FRAME_GEOMETRY geometry = StreamGeometry(resolution, stream.width, stream.height);
    // The rate comes from the resolution's standard, not from the scan, and the closing message
    // states it.
    const FRAME_RATE rate = DefaultFrameRate(resolution.standard);
    unsigned aspectNum = 1, aspectDen = 1;
    StreamPixelAspect(scan.stream, &aspectNum, &aspectDen);

    // The sound: kept where its format is given.
    AVCodecParameters* sound = nullptr;
    // sound stays null when there are no sound chunks, no format was given or sound was declined.
    if (!o.audio.empty() && !o.noAudio && scan.soundChunks) {
        sound = avcodec_parameters_alloc();
        if (!sound) throw std::bad_alloc();
        std::string problem;
        if (!ParseSoundFormat(o.audio, sound, &problem)) {
            // Freed by hand because the guard that does it on later exits is declared further
            // down.
            avcodec_parameters_free(&sound);
            FailUsage("repair: %s", problem.c_str());
        }
    }
    struct FREE_PARAMETERS {
        AVCodecParameters** p;
        ~FREE_PARAMETERS() { avcodec_parameters_free(p); }
    } freeSound{&sound};
    std::string soundLine;
    if (scan.soundChunks && !sound && !o.noAudio)
        soundLine = Printf("its %ld sound chunks (%s) are left out: without the header their format is not known "
                           "(--audio CODEC:RATE:CHANNELS gives it, e.g. --audio pcm_s16le:48000:2)",
                           scan.soundChunks, scan.soundId.c_str());

    CodecLibrary library;
    CodecInstance codec(library, ICMODE_DECOMPRESS);
    BITMAPINFOHEADER out = codec.BeginDecompress(format, name, DescribeRefusedFormat(format));
    std::vector<uint8_t> pixels((size_t)RgbRowBytes(out.biWidth) * (size_t)out.biHeight);

    OutputFile file(o.output, o.overwrite);
    TqxnWriter writer(file, format, rate, AVRational{(int)aspectNum, (int)aspectDen});
    // The stream has to be added before Start writes the header. An index of -1 stands for no
    // sound in the rest of the function, and the time base makes timestamps count samples.
    const int soundIndex = sound ? writer.AddSoundStream(sound, AVRational{1, sound->sample_rate}) : -1;
    writer.Start();

    FILE* source = fopen(o.path.c_str(), "rb");
    if (!source) Fail("%s: cannot read it again", name.c_str());
    struct CLOSE_FILE {
        FILE* f;
        ~CLOSE_FILE() { fclose(f); }
    } closeSource{source};
    DAMAGE_REPORT report;
    report.file = name;
    report.findings.push_back({FILE_NO_HEADER, why + "; the frames were found by their bytes: " + DescribeScan(scan) +
                                                   (soundLine.empty() ? "" : "; " + soundLine)});
    RepairRecord record;
    long number = 0, whole = 0, kept = 0;
    int64_t samples = 0;
    for (const SCANNED_CHUNK& c : scan.chunks) {
        if (StopRequested()) break;
        if (!c.video && soundIndex < 0) continue;
        std::vector<uint8_t> data(c.held);
        // The 8 bytes skipped are the chunk's id and size fields. Only the bytes held are read,
        // which can be fewer than the size the chunk states.
        if (c.held && (fseeko(source, (off_t)c.pos + 8, SEEK_SET) != 0 || fread(data.data(), 1, c.held, source) != c.held))
            Fail("%s: cannot read the chunk at byte %lld", name.c_str(), (long long)c.pos);
        if (!c.video) {
            std::vector<PacketPtr> packets;
            PacketPtr p = NewPacket();
            if (av_new_packet(p.get(), (int)c.held) < 0) throw std::bad_alloc();
            if (c.held) memcpy(p->data, data.data(), c.held);
            // Sound is timed by counting samples: a first chunk of 4096 bytes at 4 bytes a sample
            // starts at 0 and lasts 1024, so the next starts at 1024.
            p->pts = p->dts = samples;
            p->duration = c.held / (uint32_t)sound->block_align;
            samples += p->duration;
            packets.push_back(std::move(p));
            // Recorded before WriteCopied, which takes the packets by non-const reference and may
            // alter them.
            record.AddSound(packets);
            writer.WriteCopied(packets, soundIndex, AVRational{1, sound->sample_rate});
            continue;
        }
        TQXN_FRAME frame;
        // Only video chunks take a number, so sound chunks between them leave no gaps.
        frame.number = number++;
        frame.pos = c.pos;
        frame.data.swap(data);
        // An empty chunk is a drop frame and has to be told apart first. One that states 5000
        // bytes but holds 3000 is cut short and marked unreadable.
        if (c.size == 0) {
            frame.damaged = true;
            frame.damage = FRAME_DROPPED;
        } else if (c.held < c.size) {
            frame.damaged = true;
            frame.damage = FRAME_UNREADABLE;
            frame.reason = CutShortReason(c.held);
        }
        FRAME_JUDGEMENT judged = JudgeFrame(frame, geometry, codec, pixels.data());
        FRAME_DAMAGE_ENTRY entry;
        bool damaged = false;
        const bool keep = SalvageFrame(frame, judged, o.policy, &entry, &damaged);
        // A frame that is not kept is written with length zero instead of being skipped, so it
        // holds its place and later frames keep their numbers and their time against the sound.
        writer.WriteFrame(frame.data.data(), keep ? (uint32_t)frame.data.size() : 0, frame.number);
        record.AddFrame(frame, keep);
        // whole counts frames kept undamaged, kept those the policy lets through although damaged.
        whole += keep && !damaged;
        if (!damaged) continue;
        kept += keep;
        report.damaged.push_back(entry);
        if (!ShowsFrameBefore(entry.damage)) fprintf(stderr, "vexa: %s: %s\n", name.c_str(), FrameDamageLine(entry).c_str());
    }
    // Leaves before Finish and Commit, so a partial rebuild is never put in place.
    if (StopRequested()) {
        fprintf(stderr, "vexa: interrupted; nothing written\n");
        return StopExitCode();
    }
    codec.EndDecompress();
    report.frames = number;
    if (!soundLine.empty()) fprintf(stderr, "vexa: %s: %s\n", name.c_str(), soundLine.c_str());
    // Damaged frames alone do not make a file, even if the policy kept them. The report is written
    // first, because it is all this run yields.
    if (whole == 0) {
        report.findings.push_back(NoWholeFrameFinding((uint64_t)number));
        if (!o.reportPath.empty()) WriteDamageReport(report, o.reportPath);
        Fail("%s: nothing to salvage (%s)", name.c_str(), report.Summary().c_str());
    }
    // Completes the file without putting it in place, so that Check can compare it with the source
    // while it can still be discarded.
    writer.Finish(false);
    std::string worse = record.Check(o.path, file.written(), soundIndex >= 0);
    if (!worse.empty()) {
        file.Discard();
        Fail("%s: the repaired file would not hold the source's frames and sound as they are: %s; nothing is written",
             name.c_str(), worse.c_str());
    }
    file.Commit();
    if (!o.reportPath.empty()) WriteDamageReport(report, o.reportPath);
    if (!o.quiet) {
        fprintf(stderr, "%s: %ld frame%s of %s (%s, rebuilt from its frames at %d/%d frames/s): %ld whole",
                file.target().c_str(), number, number == 1 ? "" : "s", name.c_str(), resolution.name.c_str(),
                rate.numerator, rate.denominator, whole);
        const long drops = report.Count(FRAME_DROPPED);
        if (drops) fprintf(stderr, ", %ld drop frame%s of the capture", drops, drops == 1 ? "" : "s");
        // Drop frames already in the capture are taken off the count of that action: 5 in all with
        // 2 from the capture leaves 3 made here.
        const long made = report.CountDone(ACTION_DROP_FRAME) - drops;
        if (made) fprintf(stderr, ", %ld damaged made drop frame%s", made, made == 1 ? "" : "s");
        if (kept) fprintf(stderr, ", %ld damaged kept as %s", kept, kept == 1 ? "it is" : "they are");
        if (soundIndex >= 0)
            fprintf(stderr, "; sound: %ld chunks as %s", scan.soundChunks, o.audio.c_str());
        fprintf(stderr, "\n");
    }
    return 0;
}
