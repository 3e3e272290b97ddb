// The VLC decoder module: TQXn video from VLC's demuxers through the
// codec's DriverProc, as every host drives it. VLC's AVI demuxer hands the
// stream's bitmap header fields and the 56 bytes stored behind the header,
// so the stream's own 96-byte format block is rebuilt from them; without
// them the stream is learnt from its first frame, as the GStreamer element
// learns it. Pictures leave as the fields' own 4:2:2 samples (I422), which
// the codec hands over without converting them: VLC's filters and
// deinterlacers take them as they are. They are tagged BT.601 at video
// levels, so that VLC shows black as black (or, when asked, at full range,
// so that it shows them at the codec's video levels, the pixels vexa decode
// gives), with the resolution's field order, its BT.601 sample aspect and
// chroma siting. Damage is reported in the words of every host.
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include <vlc_common.h>
#include <vlc_plugin.h>
#include <vlc_codec.h>
#include <vlc_input.h>
#include <vlc_playlist.h>
#include <vlc_url.h>

#include "format/level_tables.h"
#include "host/avi_timeline.h"
#include "host/damage_policy.h"
#include "host/frame_check.h"
#include "host/stream_decoder.h"

// VLC's own build defines the translation markers; its installed headers do
// not. The module's texts stay as written.
#ifndef N_
#define N_(text) (text)
#endif

static int Open(vlc_object_t*);
static void Close(vlc_object_t*);

static const char* const g_LevelNames[] = {"computer", "video"};
static const char* const g_LevelTexts[] = {N_("Computer levels (0-255): black as black on the screen"),
                                           N_("Video levels (16-235), the codec's own pictures")};

vlc_module_begin()
    set_shortname("Vexa")
    set_description(N_("Vexa AVI Codec decoder (TQXn Motion-JPEG)"))
    set_category(CAT_INPUT)
    set_subcategory(SUBCAT_INPUT_VCODEC)
    set_capability("video decoder", 100)
    set_callbacks(Open, Close)
    add_shortcut("vexa")
    add_string("vexa-levels", "computer", N_("Picture levels"),
               N_("computer: the codec's video levels expanded to the full range by its own table, as vexa decode "
                  "--levels computer writes them, so that black is shown as black; video: the pictures as the codec "
                  "writes them, black at 16 and white at 235, as vexa decode writes them by default"),
               false)
        change_string_list(g_LevelNames, g_LevelTexts)
vlc_module_end()

struct decoder_sys_t {
    STREAM_DECODER codec;        // the stream and the codec decompressing it, once configured
    bool configured = false;
    PROBED_STREAM stream{};       // the stream as learnt, before the codec takes it
    std::vector<uint8_t> last;    // the last good picture, shown again for a damaged frame
    std::vector<uint8_t> lastInput;  // the frame it was decoded from
    DAMAGE_POLICY policy;         // what each frame becomes, as every host decides it
    bool formatSent = false;      // the output format is known to VLC
    bool fullRange = true;        // pictures expanded to the full range
    // The dates of the frames the policy holds for the first good picture.
    std::vector<mtime_t> waitingDates;
    long framesIn = 0, picturesOut = 0;
    bool streamDates = false;     // the frames are dated by the stream's clock
    long lastNumber = -1;         // the number and date of the frame handed over last
    mtime_t lastDate = VLC_TS_INVALID;
    long frames = 0;              // the frames of the timeline seen: the highest number, plus one
    std::string file;             // the file the stream comes from, when known
    AVI_HEADER_COUNT header{};    // what its headers say, when known
    bool headerKnown = false;
    AVI_TIMELINE_SUMMARY timeline;  // what the host layer reads of it, when known
    bool timelineKnown = false;
};

namespace {

void CloseCodec(decoder_sys_t* sys) {
    StopStreamDecoder(&sys->codec);
    sys->configured = false;
}

// The time one frame of the stream lasts, 0 when the demuxer gives no rate.
mtime_t FrameTime(decoder_t* dec) {
    const video_format_t& v = dec->fmt_in.video;
    if (v.i_frame_rate == 0 || v.i_frame_rate_base == 0) return 0;
    return (mtime_t)(CLOCK_FREQ * (int64_t)v.i_frame_rate_base / (int64_t)v.i_frame_rate);
}

// The date of place `number` on the timeline, counted from the frame
// handed over last.
mtime_t PlaceDate(decoder_t* dec, long number) {
    decoder_sys_t* sys = dec->p_sys;
    const video_format_t& v = dec->fmt_in.video;
    return sys->lastDate + (mtime_t)((int64_t)(number - sys->lastNumber) * CLOCK_FREQ * (int64_t)v.i_frame_rate_base /
                                     (int64_t)v.i_frame_rate);
}

// The frame's number on the file's timeline. VLC's AVI demuxer hands no
// zero-length chunk on (a capture's drop frames): they are gaps in the
// dates, each frame dated by its place. VLC's player (whose decoders belong
// to the input) dates the frames by the stream's own clock, the file's first
// frame at VLC_TS_0, also after a seek; its transcoder by the system's
// clock, where the first frame handed over is counted as the first of the
// timeline and the gaps after it still show.
long FrameNumber(decoder_t* dec, mtime_t date) {
    decoder_sys_t* sys = dec->p_sys;
    const video_format_t& v = dec->fmt_in.video;
    mtime_t frameTime = FrameTime(dec);
    if (frameTime > 0 && sys->lastNumber >= 0 && sys->lastDate > VLC_TS_INVALID && date > sys->lastDate) {
        lldiv_t d = lldiv((date - sys->lastDate) * (int64_t)v.i_frame_rate + CLOCK_FREQ * (int64_t)v.i_frame_rate_base / 2,
                          CLOCK_FREQ * (int64_t)v.i_frame_rate_base);
        return sys->lastNumber + (d.quot > 0 ? (long)d.quot : 1);
    }
    if (sys->lastNumber >= 0) return sys->lastNumber + 1;
    if (!sys->streamDates || frameTime <= 0 || date < VLC_TS_0) return 0;
    lldiv_t d = lldiv((date - VLC_TS_0) * (int64_t)v.i_frame_rate + CLOCK_FREQ * (int64_t)v.i_frame_rate_base / 2,
                      CLOCK_FREQ * (int64_t)v.i_frame_rate_base);
    return (long)d.quot;
}

// The file the stream is read from, when it is one: the input the decoder
// belongs to, or for VLC's transcoder (whose decoders belong to the stream
// output) the playlist's current input.
std::string InputFile(decoder_t* dec) {
    input_thread_t* input = nullptr;
    bool held = false;
    for (vlc_object_t* o = VLC_OBJECT(dec); o && !input; o = o->obj.parent) {
        if (o->obj.object_type && strcmp(o->obj.object_type, "input") == 0) input = (input_thread_t*)o;
        if (!input && o->obj.object_type && strcmp(o->obj.object_type, "playlist") == 0) {
            input = playlist_CurrentInput((playlist_t*)o);
            held = input != nullptr;
        }
    }
    std::string path;
    if (input) {
        input_item_t* item = input_GetItem(input);
        char* uri = item ? input_item_GetURI(item) : nullptr;
        char* file = uri ? vlc_uri2path(uri) : nullptr;
        if (file) path = file;
        free(file);
        free(uri);
        if (held) vlc_object_release(input);
    }
    return path;
}

// What VLC's media information names the codec, as vexadec's tag does.
const char kCodecName[] = "TQXn Motion-JPEG (Vexa AVI Codec)";

// The output format of the stream: the fields' samples (or, from a codec
// that does not offer them for the stream, its 24-bit rows), the sample
// aspect, colour and chroma siting of BT.601, the demuxer's frame rate.
void SetOutputFormat(decoder_t* dec) {
    decoder_sys_t* sys = dec->p_sys;
    video_format_t* v = &dec->fmt_out.video;
    dec->fmt_out.i_cat = VIDEO_ES;
    // Samples shown as they are, at the codec's video levels, are called
    // full-range samples, which VLC's chromas tell apart by name.
    const vlc_fourcc_t chroma = !sys->codec.samples ? VLC_CODEC_RGB24 : sys->fullRange ? VLC_CODEC_I422 : VLC_CODEC_J422;
    dec->fmt_out.i_codec = chroma;
    v->i_chroma = chroma;
    // Blue, green, red in memory, as the codec writes its pixels: the masks
    // VLC's own raw-RGB decoder gives that order.
    v->i_rmask = sys->codec.samples ? 0 : 0x0000ff;
    v->i_gmask = sys->codec.samples ? 0 : 0x00ff00;
    v->i_bmask = sys->codec.samples ? 0 : 0xff0000;
    free(dec->fmt_out.psz_description);
    dec->fmt_out.psz_description = strdup(kCodecName);
    v->i_width = v->i_visible_width = (unsigned)sys->codec.output.biWidth;
    v->i_height = v->i_visible_height = (unsigned)sys->codec.output.biHeight;
    v->i_x_offset = v->i_y_offset = 0;
    StreamPixelAspect(sys->stream, &v->i_sar_num, &v->i_sar_den);
    v->i_frame_rate = dec->fmt_in.video.i_frame_rate;
    v->i_frame_rate_base = dec->fmt_in.video.i_frame_rate_base;
    v->orientation = ORIENT_NORMAL;
    v->primaries = sys->stream.standard == 2 ? COLOR_PRIMARIES_BT601_625 : COLOR_PRIMARIES_BT601_525;
    v->transfer = TRANSFER_FUNC_BT709;
    v->space = COLOR_SPACE_BT601;
    // The samples are at video levels: tagged so, VLC expands them to the
    // full range; tagged full range, it shows them as they are. RGB rows
    // are expanded here instead.
    v->b_color_range_full = sys->codec.samples ? !sys->fullRange : sys->fullRange;
    v->chroma_location = StreamChromaCosited(sys->stream) ? CHROMA_LOCATION_LEFT : CHROMA_LOCATION_CENTER;
}

// Opens the codec and runs the host's negotiation with the stream's block.
bool StartCodec(decoder_t* dec, std::string* problem) {
    decoder_sys_t* sys = dec->p_sys;
    if (!StartStreamDecoder(DriverProc, sys->stream, &sys->codec, problem, HOST_FOURCC_UYVY)) return false;
    sys->last.assign(sys->codec.bitmap.size(), 0);
    ForgetPictures(&sys->policy);
    sys->configured = true;
    sys->formatSent = false;
    SetOutputFormat(dec);
    return true;
}

// The stream from the format block the demuxer hands on, when it does.
bool ConfigureFromHeader(decoder_t* dec, std::string* problem) {
    const es_format_t& in = dec->fmt_in;
    CODEC_FORMAT block;
    if (!RebuildFormatBlock(VEXA_FOURCC, (int)in.video.i_width, (int)in.video.i_height, (int)in.video.i_bits_per_pixel,
                            (const uint8_t*)in.p_extra, in.i_extra > 0 ? (size_t)in.i_extra : 0, &block, problem))
        return false;
    return StreamFromFormatBlock(block, &dec->p_sys->stream, problem) && StartCodec(dec, problem);
}

// A picture of the output format holding the given bottom-up bitmap, dated.
picture_t* MakePicture(decoder_t* dec, const std::vector<uint8_t>& bitmap, mtime_t date) {
    decoder_sys_t* sys = dec->p_sys;
    if (!sys->formatSent) {
        if (decoder_UpdateVideoFormat(dec)) return nullptr;
        sys->formatSent = true;
    }
    picture_t* pic = decoder_NewPicture(dec);
    if (!pic) return nullptr;
    if (sys->codec.samples) {
        uint8_t* const planes[3] = {pic->p[0].p_pixels, pic->p[1].p_pixels, pic->p[2].p_pixels};
        const size_t pitches[3] = {(size_t)pic->p[0].i_pitch, (size_t)pic->p[1].i_pitch, (size_t)pic->p[2].i_pitch};
        SplitUyvyLines(bitmap.data(), sys->codec.output.biWidth, sys->codec.output.biHeight, planes, pitches,
                       pic->p[0].i_visible_lines);
    } else {
        const plane_t* plane = &pic->p[0];
        CopyRowsTopDown(bitmap.data(), sys->codec.output.biWidth, sys->codec.output.biHeight, plane->p_pixels,
                        (size_t)plane->i_pitch, plane->i_visible_lines, sys->fullRange ? LevelExpandTable : nullptr);
    }
    pic->date = date;
    pic->b_force = false;
    pic->b_progressive = !sys->stream.interlaced;
    pic->b_top_field_first = !sys->stream.bottomFieldFirst;
    pic->i_nb_fields = sys->stream.interlaced ? 2 : 1;
    return pic;
}

void Queue(decoder_t* dec, const std::vector<uint8_t>& bitmap, mtime_t date) {
    picture_t* pic = MakePicture(dec, bitmap, date);
    if (pic) {
        decoder_QueueVideo(dec, pic);
        ++dec->p_sys->picturesOut;
    }
}

// A frame that cannot be shown: its line, and what the host layer's policy
// makes of it (the picture before it in its place, or the first good one
// after it when there is none before).
void HandleDamagedFrame(decoder_t* dec, FRAME_DAMAGE damage, long number, mtime_t date, const std::string& problem) {
    decoder_sys_t* sys = dec->p_sys;
    const FRAME_ANSWER answer = AnswerFrame(&sys->policy, number, &damage);
    FRAME_DAMAGE_ENTRY entry;
    entry.frame = number;
    entry.damage = damage;
    entry.reason = problem;
    entry.action = answer.action;
    if (answer.named) msg_Warn(dec, "%s", FrameDamageLine(entry).c_str());
    if (answer.showing == SHOW_LAST_AGAIN) Queue(dec, sys->last, date);
    if (answer.showing == HOLD_FOR_FIRST) sys->waitingDates.push_back(date);
}

// The drop frames between the frame handed over last and frame `number`,
// each the picture before it again at its own date.
void HandleDropFrames(decoder_t* dec, long number) {
    decoder_sys_t* sys = dec->p_sys;
    // Before the stream's first frame its start; after a jump only the
    // frames after the first one handed over.
    long from = sys->lastNumber >= 0 ? sys->lastNumber + 1 : sys->framesIn == 1 ? 0 : number;
    for (long n = from; n < number; ++n)
        HandleDamagedFrame(dec, FRAME_DROPPED, n, sys->lastNumber >= 0 ? PlaceDate(dec, n) : VLC_TS_INVALID,
                           std::string());
}

void ForgetWaiting(decoder_sys_t* sys) {
    sys->policy.held.clear();
    sys->waitingDates.clear();
}

// The first good picture: in the places of the frames held for it too, at
// their dates (counted back from its own when the demuxer gave none).
void FillWaiting(decoder_t* dec, long number, mtime_t date) {
    decoder_sys_t* sys = dec->p_sys;
    mtime_t frameTime = FrameTime(dec);
    const std::vector<long> held = PictureShown(&sys->policy);
    for (size_t i = 0; i < held.size() && i < sys->waitingDates.size(); ++i) {
        mtime_t at = sys->waitingDates[i];
        if (at <= VLC_TS_INVALID) at = date - frameTime * (number - held[i]);
        Queue(dec, sys->last, at);
    }
    sys->waitingDates.clear();
}

// The end of the stream: a stream of which no frame could be shown is an
// error; damaged frames still waiting for a good picture never got one;
// drop frames at the end of an indexed file, which the demuxer hands over
// as nothing at all, are the last picture again; and what the file's own
// headers tell of it (cut, no index, a chunk named again) is said as vexa
// decode says it.
void Drain(decoder_t* dec) {
    decoder_sys_t* sys = dec->p_sys;
    AVI_HEADER_COUNT header;
    bool known = !sys->file.empty() && ReadAviHeaderCount(sys->file.c_str(), &header);
    if (sys->picturesOut == 0) {
        if (sys->framesIn > 0 || known) {
            uint64_t frames = known && header.indexed ? header.indexFrames : (uint64_t)sys->frames;
            // The demuxer followed an index that places the chunks outside
            // the file: why nothing could be shown.
            if (known && header.indexed && IndexUnusable(header.indexOutside, header.indexFrames))
                msg_Warn(dec, "%s",
                         FileFindingLine(UnusableIndexFinding(header.indexOutside, header.indexFrames, false)).c_str());
            msg_Err(dec, "%s", FileFindingLine(NoWholeFrameFinding(frames)).c_str());
        }
        ForgetWaiting(sys);
        return;
    }
    const std::vector<long> neverShown = EndOfStream(&sys->policy);
    if (!neverShown.empty())
        msg_Err(dec, "%zu damaged frames from frame %ld on have no good frame after them: they are left out",
                neverShown.size(), neverShown.front());
    ForgetWaiting(sys);
    if (!known) return;
    if (header.indexed && header.trailingEmpty > 0 && sys->policy.havePicture && FrameTime(dec) > 0 &&
        sys->lastNumber + 1 + (long)header.trailingEmpty == (long)header.indexFrames) {
        HandleDropFrames(dec, (long)header.indexFrames);
        sys->frames = (long)header.indexFrames;
    }
    // What the file holds, read by the host layer as vexa reads it, and the
    // frames the demuxer did not hand over.
    const std::vector<FILE_FINDING_ENTRY> findings = sys->timelineKnown
                                                         ? PlayerFindingsAtEnd(sys->timeline, (uint64_t)sys->frames)
                                                         : FileFindingsAtEnd(header, (uint64_t)sys->frames);
    for (const FILE_FINDING_ENTRY& f : findings) msg_Warn(dec, "%s", FileFindingLine(f).c_str());
}

int Decode(decoder_t* dec, block_t* block) {
    decoder_sys_t* sys = dec->p_sys;
    if (!block) {
        Drain(dec);
        return VLCDEC_SUCCESS;
    }
    if (block->i_flags & BLOCK_FLAG_DISCONTINUITY) {
        // After a jump the picture before a damaged frame is not the one
        // before the jump.
        ForgetPictures(&sys->policy);
        sys->lastNumber = -1;
        sys->lastDate = VLC_TS_INVALID;
        ForgetWaiting(sys);
    }
    ++sys->framesIn;
    mtime_t date = block->i_pts > VLC_TS_INVALID ? block->i_pts : block->i_dts;
    long number = FrameNumber(dec, date);
    HandleDropFrames(dec, number);
    sys->lastNumber = number;
    sys->lastDate = date;
    if (number + 1 > sys->frames) sys->frames = number + 1;
    // A frame the host layer's timeline finds cannot be read (its chunk is
    // not where the index places it, or is there under another name), which
    // the demuxer hands over all the same: damaged, as every host names it.
    // (Only where the frames are dated by the stream's clock are their
    // numbers the file's own.)
    const FRAME_DAMAGE_ENTRY* known =
        sys->timelineKnown && sys->streamDates ? TimelineDamage(sys->timeline, number) : nullptr;
    if (known) {
        HandleDamagedFrame(dec, known->damage, number, date, known->reason);
        block_Release(block);
        return VLCDEC_SUCCESS;
    }
    std::string problem;
    if (!sys->configured) {
        if (!ProbeStream(block->p_buffer, block->i_buffer, &sys->stream, &problem)) {
            HandleDamagedFrame(dec, FRAME_BAD_LAYOUT, number, date, problem);
            block_Release(block);
            return VLCDEC_SUCCESS;
        }
        if (!StartCodec(dec, &problem)) {
            msg_Err(dec, "the codec cannot decode this stream (%s): %s", sys->stream.block.resolutionName,
                    problem.c_str());
            block_Release(block);
            return VLCDEC_ECRITICAL;
        }
    }
    // The same bytes as the frame decoded last (an index that names one
    // chunk again and again): its picture again, without decoding it again.
    if (sys->policy.havePicture && sys->lastInput.size() == block->i_buffer &&
        memcmp(sys->lastInput.data(), block->p_buffer, block->i_buffer) == 0) {
        block_Release(block);
        Queue(dec, sys->last, date);
        return VLCDEC_SUCCESS;
    }
    FRAME_LAYOUT layout = CheckFrameLayout(block->p_buffer, block->i_buffer, sys->codec.stream.geometry);
    if (!layout.intact) {
        // The chunk the file's end cuts short, which the demuxer hands over
        // as far as it goes: it cannot be read.
        bool cut = sys->headerKnown && sys->header.lastChunkCut && sys->header.cutChunkBytes == block->i_buffer;
        HandleDamagedFrame(dec, cut ? FRAME_UNREADABLE : FRAME_BAD_LAYOUT, number, date,
                           cut ? CutShortReason(block->i_buffer) : layout.problem);
        block_Release(block);
        return VLCDEC_SUCCESS;
    }
    VEXA_FRAME_VERDICT verdict;
    LRESULT result = DecodeStreamFrame(&sys->codec, block->p_buffer, block->i_buffer, &verdict);
    if (result != ICERR_OK) {
        block_Release(block);
        HandleDamagedFrame(dec, FRAME_BAD_LAYOUT, number, date, std::string("the codec answered ") + ErrorName(result));
        return VLCDEC_SUCCESS;
    }
    // Coded data the codec found corrupt: its picture as decoded, the
    // damage named.
    if (VerdictIsDamaged(verdict)) {
        FRAME_DAMAGE_ENTRY entry;
        entry.frame = number;
        entry.damage = FRAME_CORRUPT_DATA;
        entry.reason = FrameVerdictText(verdict);
        entry.action = ACTION_SHOWN;
        msg_Warn(dec, "%s", FrameDamageLine(entry).c_str());
    }
    sys->lastInput.assign(block->p_buffer, block->p_buffer + block->i_buffer);
    block_Release(block);
    sys->last.swap(sys->codec.bitmap);
    FillWaiting(dec, number, date);
    Queue(dec, sys->last, date);
    return VLCDEC_SUCCESS;
}

void Flush(decoder_t* dec) {
    decoder_sys_t* sys = dec->p_sys;
    ForgetPictures(&sys->policy);
    sys->lastNumber = -1;
    sys->lastDate = VLC_TS_INVALID;
    ForgetWaiting(sys);
}

}  // namespace

static int Open(vlc_object_t* object) {
    decoder_t* dec = (decoder_t*)object;
    if (dec->fmt_in.i_codec != VLC_FOURCC('T', 'Q', 'X', 'n')) return VLC_EGENERIC;
    // The library is loaded with the module; it stays for the process.
    LoadCodecForProcess(DriverProc);
    decoder_sys_t* sys = new (std::nothrow) decoder_sys_t;
    if (!sys) return VLC_ENOMEM;
    dec->p_sys = sys;
    char* levels = var_InheritString(dec, "vexa-levels");
    sys->fullRange = !levels || strcmp(levels, "video") != 0;
    free(levels);
    es_format_Copy(&dec->fmt_out, &dec->fmt_in);
    dec->fmt_out.i_codec = VLC_CODEC_I422;
    dec->fmt_out.video.i_chroma = VLC_CODEC_I422;
    sys->file = InputFile(dec);
    sys->headerKnown = !sys->file.empty() && ReadAviHeaderCount(sys->file.c_str(), &sys->header);
    sys->timelineKnown = !sys->file.empty() && ReadAviTimeline(sys->file.c_str(), &sys->timeline);
    const vlc_object_t* parent = dec->obj.parent;
    sys->streamDates = parent && parent->obj.object_type && strcmp(parent->obj.object_type, "input") == 0;
    std::string problem;
    if (!ConfigureFromHeader(dec, &problem)) {
        // A stream without its block (or with a block of no resolution) is
        // learnt from its first intact frame.
        msg_Dbg(dec, "%s: the stream is learnt from its frames", problem.c_str());
        sys->configured = false;
    } else {
        msg_Dbg(dec, "stream: %s, code 0x%02X, %d x %d, %d field(s) a frame", sys->stream.block.resolutionName,
                sys->stream.block.resolutionCode, (int)sys->codec.output.biWidth, (int)sys->codec.output.biHeight,
                sys->stream.geometry.fieldsPerFrame);
    }
    dec->pf_decode = Decode;
    dec->pf_flush = Flush;
    return VLC_SUCCESS;
}

static void Close(vlc_object_t* object) {
    decoder_t* dec = (decoder_t*)object;
    CloseCodec(dec->p_sys);
    delete dec->p_sys;
}
