// The VLC decoder module: TQXn video from VLC's demuxers through the
// codec's DriverProc, as every host drives it. VLC's AVI demuxer hands the
// stream's bitmap header fields and the 56 bytes stored behind the header,
// so the stream's own 96-byte format block is rebuilt from them; without
// them the stream is learnt from its first frame, as the GStreamer element
// learns it. Pictures leave as the codec writes them: 24-bit RGB at video
// levels, the same pixels vexa decode and vexadec give (or, when asked,
// expanded to the full range by the codec's own table, as vexa decode
// --levels computer does), with the resolution's field order, its BT.601
// sample aspect and colour.
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include <vlc_common.h>
#include <vlc_plugin.h>
#include <vlc_codec.h>

#include "format/level_tables.h"
#include "host/frame_check.h"
#include "host/host_codec.h"
#include "host/stream_probe.h"

// VLC's own build defines the translation markers; its installed headers do
// not. The module's texts stay as written.
#ifndef N_
#define N_(text) (text)
#endif

static int Open(vlc_object_t*);
static void Close(vlc_object_t*);

static const char* const g_LevelNames[] = {"video", "computer"};
static const char* const g_LevelTexts[] = {N_("Video levels (16-235), the codec's own pictures"),
                                           N_("Computer levels (0-255), for RGB displays")};

vlc_module_begin()
    set_shortname("Vexa")
    set_description(N_("Vexa AVI Codec decoder (TQXn Motion-JPEG)"))
    set_category(CAT_INPUT)
    set_subcategory(SUBCAT_INPUT_VCODEC)
    set_capability("video decoder", 100)
    set_callbacks(Open, Close)
    add_shortcut("vexa")
    add_string("vexa-levels", "video", N_("Picture levels"),
               N_("video: the pictures as the codec writes them, black at 16 and white at 235, the same as vexa "
                  "decode writes them; computer: expanded to the full range, so that a display that shows RGB as it "
                  "is shows black as black"),
               false)
        change_string_list(g_LevelNames, g_LevelTexts)
vlc_module_end()

struct decoder_sys_t {
    DWORD_PTR codec = 0;         // the codec instance, decompressing once configured
    bool configured = false;
    PROBED_STREAM stream{};
    FORMAT_BLOCK format, scratch;
    BITMAPINFOHEADER output{};
    std::vector<uint8_t> bitmap;  // the codec's picture of the frame at hand, bottom-up
    std::vector<uint8_t> last;    // the last good one, shown again for a damaged frame
    bool haveLast = false;
    bool formatSent = false;      // the output format is known to VLC
    bool fullRange = false;       // pictures expanded to the full range
    // Damaged frames before the first good one: their dates and numbers,
    // filled with that first good picture when it comes.
    std::vector<mtime_t> waitingDates;
    std::vector<long> waitingNumbers;
    long framesIn = 0, picturesOut = 0;
    bool streamDates = false;     // the frames are dated by the stream's clock
};

namespace {

// The codec's decompression resolution is one setting for the whole
// process, and its statistics are shared: every decoder of the process
// talks to it under this lock, and each frame is preceded by its own
// stream's query.
vlc_mutex_t g_CodecLock = VLC_STATIC_MUTEX;
bool g_CodecLoaded = false;

LRESULT SendToCodec(DWORD_PTR id, UINT message, LPARAM p1 = 0, LPARAM p2 = 0) {
    return DriverProc(id, nullptr, message, p1, p2);
}

void CloseCodec(decoder_sys_t* sys) {
    if (!sys->codec) return;
    vlc_mutex_lock(&g_CodecLock);
    SendToCodec(sys->codec, ICM_DECOMPRESS_END);
    CloseCodecInstance(DriverProc, sys->codec);
    vlc_mutex_unlock(&g_CodecLock);
    sys->codec = 0;
    sys->configured = false;
}

// The frame's number in the stream. VLC's player dates the frames by the
// stream's own clock, the first at VLC_TS_0 (and so after a seek); its
// transcoder by the system's clock, from which no number follows: there
// the frames are counted from the first one handed over.
long FrameNumber(decoder_t* dec, mtime_t date) {
    decoder_sys_t* sys = dec->p_sys;
    const video_format_t& v = dec->fmt_in.video;
    bool rate = v.i_frame_rate != 0 && v.i_frame_rate_base != 0;
    if (sys->framesIn == 1)
        sys->streamDates = rate && date >= VLC_TS_0 &&
                           (date - VLC_TS_0) * (int64_t)v.i_frame_rate < CLOCK_FREQ * (int64_t)v.i_frame_rate_base / 2;
    if (!sys->streamDates || date < VLC_TS_0) return sys->framesIn - 1;
    lldiv_t d = lldiv((date - VLC_TS_0) * (int64_t)v.i_frame_rate + CLOCK_FREQ * (int64_t)v.i_frame_rate_base / 2,
                      CLOCK_FREQ * (int64_t)v.i_frame_rate_base);
    return (long)d.quot;
}

// The output format of the stream: the codec's 24-bit rows, the sample
// aspect and colour of BT.601 at video levels, the demuxer's frame rate.
void SetOutputFormat(decoder_t* dec) {
    decoder_sys_t* sys = dec->p_sys;
    video_format_t* v = &dec->fmt_out.video;
    dec->fmt_out.i_cat = VIDEO_ES;
    dec->fmt_out.i_codec = VLC_CODEC_RGB24;
    v->i_chroma = VLC_CODEC_RGB24;
    // Blue, green, red in memory, as the codec writes its pixels.
    v->i_rmask = 0xff0000;
    v->i_gmask = 0x00ff00;
    v->i_bmask = 0x0000ff;
    v->i_width = v->i_visible_width = (unsigned)sys->output.biWidth;
    v->i_height = v->i_visible_height = (unsigned)sys->output.biHeight;
    v->i_x_offset = v->i_y_offset = 0;
    StreamPixelAspect(sys->stream, &v->i_sar_num, &v->i_sar_den);
    v->i_frame_rate = dec->fmt_in.video.i_frame_rate;
    v->i_frame_rate_base = dec->fmt_in.video.i_frame_rate_base;
    v->orientation = ORIENT_NORMAL;
    v->primaries = sys->stream.standard == 2 ? COLOR_PRIMARIES_BT601_625 : COLOR_PRIMARIES_BT601_525;
    v->transfer = TRANSFER_FUNC_BT709;
    v->space = COLOR_SPACE_BT601;
    v->b_color_range_full = sys->fullRange;
    v->chroma_location = CHROMA_LOCATION_LEFT;
}

// Opens the codec and runs the host's negotiation with the stream's block.
bool StartCodec(decoder_t* dec, std::string* problem) {
    decoder_sys_t* sys = dec->p_sys;
    const CODEC_FORMAT& block = sys->stream.block;
    sys->format.assign((const uint8_t*)&block, (const uint8_t*)&block + sizeof block);
    vlc_mutex_lock(&g_CodecLock);
    sys->codec = OpenCodecInstance(DriverProc, ICMODE_DECOMPRESS);
    NEGOTIATION n;
    if (sys->codec) n = BeginDecompression(DriverProc, sys->codec, sys->format.data(), &sys->output);
    vlc_mutex_unlock(&g_CodecLock);
    if (!sys->codec) {
        *problem = "the codec refused to open";
        return false;
    }
    if (!n.ok()) {
        *problem = DescribeNegotiation(n);
        CloseCodec(sys);
        return false;
    }
    sys->bitmap.assign(sys->output.biSizeImage, 0);
    sys->last.assign(sys->output.biSizeImage, 0);
    sys->haveLast = false;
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
    const int width = sys->output.biWidth, height = sys->output.biHeight;
    const size_t rowBytes = RgbRowBytes(width), lineBytes = (size_t)width * 3;
    plane_t* plane = &pic->p[0];
    const size_t copied = lineBytes < (size_t)plane->i_pitch ? lineBytes : (size_t)plane->i_pitch;
    for (int y = 0; y < height && y < plane->i_visible_lines; ++y) {
        uint8_t* to = plane->p_pixels + (size_t)y * plane->i_pitch;
        const uint8_t* from = bitmap.data() + (size_t)(height - 1 - y) * rowBytes;
        if (!sys->fullRange) {
            memcpy(to, from, copied);
        } else {
            for (size_t i = 0; i < copied; ++i) to[i] = LevelExpandTable[from[i]];
        }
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

// A frame that cannot be decoded: a warning, and the picture before it in
// its place, or the first good one after it when there is none before.
void HandleDamagedFrame(decoder_t* dec, long number, mtime_t date, const std::string& problem) {
    decoder_sys_t* sys = dec->p_sys;
    DAMAGE_OUTCOME outcome = sys->haveLast ? DAMAGE_REPEATS_PREVIOUS : DAMAGE_TAKES_NEXT_GOOD;
    msg_Warn(dec, "%s", DescribeDamagedFrame(number, problem, outcome).c_str());
    if (sys->haveLast) {
        Queue(dec, sys->last, date);
    } else {
        sys->waitingDates.push_back(date);
        sys->waitingNumbers.push_back(number);
    }
}

void ForgetWaiting(decoder_sys_t* sys) {
    sys->waitingDates.clear();
    sys->waitingNumbers.clear();
}

// The end of the stream: damaged frames still waiting for a good picture
// never got one.
void Drain(decoder_t* dec) {
    decoder_sys_t* sys = dec->p_sys;
    if (sys->waitingDates.empty()) return;
    if (sys->picturesOut == 0)
        msg_Err(dec, "no frame of the stream could be decoded: all %ld frames are damaged", sys->framesIn);
    else
        msg_Err(dec, "%zu damaged frames from frame %ld on have no good frame after them: they are left out",
                sys->waitingDates.size(), sys->waitingNumbers.front());
    ForgetWaiting(sys);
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
        sys->haveLast = false;
        ForgetWaiting(sys);
    }
    ++sys->framesIn;
    mtime_t date = block->i_pts > VLC_TS_INVALID ? block->i_pts : block->i_dts;
    long number = FrameNumber(dec, date);
    std::string problem;
    if (!sys->configured) {
        if (!ProbeStream(block->p_buffer, block->i_buffer, &sys->stream, &problem)) {
            HandleDamagedFrame(dec, number, date, problem);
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
    FRAME_LAYOUT layout = CheckFrameLayout(block->p_buffer, block->i_buffer, sys->stream.geometry);
    if (!layout.intact) {
        HandleDamagedFrame(dec, number, date, layout.problem);
        block_Release(block);
        return VLCDEC_SUCCESS;
    }
    vlc_mutex_lock(&g_CodecLock);
    LRESULT result = SendToCodec(sys->codec, ICM_DECOMPRESS_QUERY, (LPARAM)sys->format.data(), 0);
    if (result == ICERR_OK)
        result = DecompressFrame(DriverProc, sys->codec, sys->format, &sys->scratch, block->p_buffer,
                                 (uint32_t)block->i_buffer, &sys->output, sys->bitmap.data());
    vlc_mutex_unlock(&g_CodecLock);
    block_Release(block);
    if (result != ICERR_OK) {
        HandleDamagedFrame(dec, number, date, std::string("the codec answered ") + ErrorName(result));
        return VLCDEC_SUCCESS;
    }
    sys->last.swap(sys->bitmap);
    sys->haveLast = true;
    for (mtime_t waiting : sys->waitingDates) Queue(dec, sys->last, waiting);
    ForgetWaiting(sys);
    Queue(dec, sys->last, date);
    return VLCDEC_SUCCESS;
}

void Flush(decoder_t* dec) {
    decoder_sys_t* sys = dec->p_sys;
    sys->haveLast = false;
    ForgetWaiting(sys);
}

}  // namespace

static int Open(vlc_object_t* object) {
    decoder_t* dec = (decoder_t*)object;
    if (dec->fmt_in.i_codec != VLC_FOURCC('T', 'Q', 'X', 'n')) return VLC_EGENERIC;
    vlc_mutex_lock(&g_CodecLock);
    if (!g_CodecLoaded) {
        // The library is loaded with the module; it stays for the process.
        SendToCodec(0, DRV_LOAD);
        SendToCodec(0, DRV_ENABLE);
        g_CodecLoaded = true;
    }
    vlc_mutex_unlock(&g_CodecLock);
    decoder_sys_t* sys = new (std::nothrow) decoder_sys_t;
    if (!sys) return VLC_ENOMEM;
    dec->p_sys = sys;
    char* levels = var_InheritString(dec, "vexa-levels");
    sys->fullRange = levels && strcmp(levels, "computer") == 0;
    free(levels);
    es_format_Copy(&dec->fmt_out, &dec->fmt_in);
    dec->fmt_out.i_codec = VLC_CODEC_RGB24;
    dec->fmt_out.video.i_chroma = VLC_CODEC_RGB24;
    std::string problem;
    if (!ConfigureFromHeader(dec, &problem)) {
        // A stream without its block (or with a block of no resolution) is
        // learnt from its first intact frame.
        msg_Dbg(dec, "%s: the stream is learnt from its frames", problem.c_str());
        sys->configured = false;
    } else {
        msg_Dbg(dec, "stream: %s, code 0x%02X, %d x %d, %d field(s) a frame", sys->stream.block.resolutionName,
                sys->stream.block.resolutionCode, (int)sys->output.biWidth, (int)sys->output.biHeight,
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
