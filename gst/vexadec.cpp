#include "gst/vexadec.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gst/video/video.h>

#include "host/avi_timeline.h"
#include "host/damage_policy.h"
#include "host/stream_decoder.h"
#include "vexacodec/vexacodec.h"

GST_DEBUG_CATEGORY_STATIC(vexadec_debug);
#define GST_CAT_DEFAULT vexadec_debug

// The demuxer names the stream by its four characters as a 32-bit number.
static_assert(VEXA_FOURCC == 1851281748, "the sink caps carry the TQXn code");
#define VEXA_SINK_CAPS "video/x-avi-unknown, fourcc = (int) 1851281748"

// The codec hands over the fields' own 4:2:2 samples at video levels: they
// go out as they are, planar (Y42B) or packed (UYVY, YUY2), or, for a sink
// that takes neither, 4:2:0 by GStreamer's converter. BGR, when downstream
// asks for it, is the codec's own 24-bit picture at video levels.
#define VEXA_SRC_FORMATS "{ Y42B, UYVY, YUY2, I420, BGR }"

struct _GstVexaDec {
    GstVideoDecoder parent;

    GstVideoCodecState* inputState;
    STREAM_DECODER* codec;      // the stream and the codec decompressing it, null until the stream is known
    GstVideoInfo converterInfo;  // what the converter reads: the codec's picture, top-down
    GstBuffer* converterInput;
    GstVideoFormat outputFormat;
    GstVideoConverter* converter;  // null when the codec's picture goes out as it is
    GstBuffer* lastPicture;     // the last picture sent, shown again for a damaged frame
    GBytes* lastInput;          // the frame lastPicture was decoded from
    DAMAGE_POLICY* policy;      // what each frame becomes, as every host decides it
    AVI_TIMELINE_SUMMARY* timeline;  // what the host layer reads of the file, once asked
    gboolean timelineAsked;
    guint64 lastOffset;         // the timeline's number of the frame handed on last
    GstClockTime lastPts;       // and its time
    guint framesIn;             // frames of the stream seen, and pictures decoded from them
    guint picturesOut;
    guint decoded;              // frames the codec decoded (a repeated chunk is decoded once)
    guint repeated;             // pictures shown again for drop frames and damaged frames
    guint64 lastFrameNumber;    // the highest number on the timeline seen, plus one
    GstClockTime lastEnd;       // the end of the latest frame seen
};

enum { PROP_0, PROP_DECODED_FRAMES, PROP_REPEATED_PICTURES };

G_DEFINE_TYPE(GstVexaDec, gst_vexa_dec, GST_TYPE_VIDEO_DECODER)
GST_ELEMENT_REGISTER_DEFINE(vexadec, "vexadec", GST_RANK_PRIMARY, GST_TYPE_VEXA_DEC)

namespace {

GstStaticPadTemplate g_SinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(VEXA_SINK_CAPS));
GstStaticPadTemplate g_SrcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE(VEXA_SRC_FORMATS)));

void ForgetLastPicture(GstVexaDec* dec) {
    gst_clear_buffer(&dec->lastPicture);
    if (dec->lastInput) g_bytes_unref(dec->lastInput);
    dec->lastInput = nullptr;
    dec->lastOffset = GST_BUFFER_OFFSET_NONE;
    dec->lastPts = GST_CLOCK_TIME_NONE;
    if (dec->policy) ForgetPictures(dec->policy);
}

void CloseCodec(GstVexaDec* dec) {
    if (dec->codec) StopStreamDecoder(dec->codec);
    delete dec->codec;
    dec->codec = nullptr;
    if (dec->converter) gst_video_converter_free(dec->converter);
    dec->converter = nullptr;
    gst_clear_buffer(&dec->converterInput);
    ForgetLastPicture(dec);
}

// The codec output that goes out with the least work for a format: the
// samples for every YUV format, packed in the format's own order when it is
// one of the two the codec writes.
DWORD CodecOutputFor(GstVideoFormat format) {
    switch (format) {
        case GST_VIDEO_FORMAT_BGR: return BI_RGB;
        case GST_VIDEO_FORMAT_YUY2: return HOST_FOURCC_YUY2;
        default: return HOST_FOURCC_UYVY;
    }
}

GstVideoFormat CodecPictureFormat(const STREAM_DECODER* codec) {
    if (!codec->samples) return GST_VIDEO_FORMAT_BGR;
    return codec->output.biCompression == HOST_FOURCC_YUY2 ? GST_VIDEO_FORMAT_YUY2 : GST_VIDEO_FORMAT_UYVY;
}

void SetColorimetry(GstVideoColorimetry* c, int standard, bool rgb) {
    c->range = GST_VIDEO_COLOR_RANGE_16_235;
    c->matrix = rgb ? GST_VIDEO_COLOR_MATRIX_RGB : GST_VIDEO_COLOR_MATRIX_BT601;
    c->transfer = GST_VIDEO_TRANSFER_BT601;
    c->primaries = standard == 2 ? GST_VIDEO_COLOR_PRIMARIES_BT470BG : GST_VIDEO_COLOR_PRIMARIES_SMPTE170M;
}

// The format downstream prefers among ours.
GstVideoFormat ChooseOutputFormat(GstVexaDec* dec) {
    GstVideoFormat format = GST_VIDEO_FORMAT_Y42B;
    GstCaps* allowed = gst_pad_get_allowed_caps(GST_VIDEO_DECODER_SRC_PAD(dec));
    if (allowed && !gst_caps_is_empty(allowed)) {
        allowed = gst_caps_fixate(allowed);
        const char* name = gst_structure_get_string(gst_caps_get_structure(allowed, 0), "format");
        if (name) format = gst_video_format_from_string(name);
    }
    if (allowed) gst_caps_unref(allowed);
    return format == GST_VIDEO_FORMAT_UNKNOWN ? GST_VIDEO_FORMAT_Y42B : format;
}

// Output caps from the stream: the interlacing and field order of the
// resolution, BT.601 pixel aspect and colorimetry at video levels, and the
// frame rate the demuxer's durations give.
bool SetOutput(GstVexaDec* dec, GstVideoCodecFrame* frame) {
    const PROBED_STREAM* s = &dec->codec->stream;
    GstVideoInterlaceMode mode =
        s->interlaced ? GST_VIDEO_INTERLACE_MODE_INTERLEAVED : GST_VIDEO_INTERLACE_MODE_PROGRESSIVE;
    GstVideoCodecState* state = gst_video_decoder_set_interlaced_output_state(
        GST_VIDEO_DECODER(dec), dec->outputFormat, mode, s->width, s->height, dec->inputState);
    GstVideoInfo* info = &state->info;
    if (s->interlaced)
        GST_VIDEO_INFO_FIELD_ORDER(info) =
            s->bottomFieldFirst ? GST_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST : GST_VIDEO_FIELD_ORDER_TOP_FIELD_FIRST;
    unsigned parNum = 1, parDen = 1;
    StreamPixelAspect(*s, &parNum, &parDen);
    info->par_n = (gint)parNum;
    info->par_d = (gint)parDen;
    SetColorimetry(&info->colorimetry, s->standard, dec->outputFormat == GST_VIDEO_FORMAT_BGR);
    // A JPEG field's colour is its pair's average, between the two pixels;
    // a "1:1" field takes the pair's first pixel's.
    const GstVideoChromaSite site = StreamChromaCosited(*s) ? GST_VIDEO_CHROMA_SITE_H_COSITED
                                                            : GST_VIDEO_CHROMA_SITE_JPEG;
    if (dec->outputFormat != GST_VIDEO_FORMAT_BGR) info->chroma_site = site;
    if ((info->fps_n == 0 || info->fps_d == 0) && GST_CLOCK_TIME_IS_VALID(frame->duration) && frame->duration > 0)
        gst_video_guess_framerate(frame->duration, &info->fps_n, &info->fps_d);
    GstVideoInfo out = *info;
    gst_video_codec_state_unref(state);

    // The codec's picture goes out as it is, or split into planes, when it
    // is the format asked for or its planar twin; otherwise GStreamer's
    // converter makes the format from it.
    const GstVideoFormat picture = CodecPictureFormat(dec->codec);
    const bool direct = picture == dec->outputFormat ||
                        (picture == GST_VIDEO_FORMAT_UYVY && dec->outputFormat == GST_VIDEO_FORMAT_Y42B);
    if (!direct) {
        GstVideoInfo* in = &dec->converterInfo;
        gst_video_info_set_interlaced_format(in, picture, mode, s->width, s->height);
        GST_VIDEO_INFO_FIELD_ORDER(in) = GST_VIDEO_INFO_FIELD_ORDER(&out);
        SetColorimetry(&in->colorimetry, s->standard, picture == GST_VIDEO_FORMAT_BGR);
        if (picture != GST_VIDEO_FORMAT_BGR) in->chroma_site = site;
        GST_VIDEO_INFO_PAR_N(in) = GST_VIDEO_INFO_PAR_N(&out);
        GST_VIDEO_INFO_PAR_D(in) = GST_VIDEO_INFO_PAR_D(&out);
        GST_VIDEO_INFO_FPS_N(in) = GST_VIDEO_INFO_FPS_N(&out);
        GST_VIDEO_INFO_FPS_D(in) = GST_VIDEO_INFO_FPS_D(&out);
        GstStructure* config = gst_structure_new("GstVideoConverter", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 1u,
                                                 nullptr);
        dec->converter = gst_video_converter_new(in, &out, config);
        if (!dec->converter) return false;
        dec->converterInput = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(in), nullptr);
    }
    return gst_video_decoder_negotiate(GST_VIDEO_DECODER(dec));
}

// The file the stream comes from, when it is one (g_free it).
gchar* UpstreamFile(GstVexaDec* dec) {
    GstQuery* query = gst_query_new_uri();
    gchar* path = nullptr;
    if (gst_pad_peer_query(GST_VIDEO_DECODER_SINK_PAD(dec), query)) {
        gchar* uri = nullptr;
        gst_query_parse_uri(query, &uri);
        if (uri && g_str_has_prefix(uri, "file:")) path = g_filename_from_uri(uri, nullptr, nullptr);
        g_free(uri);
    }
    gst_query_unref(query);
    return path;
}

// The stream from the format block the file stores, when the stream comes
// from a file that holds one: the demuxer does not hand it on.
bool StreamFromFile(GstVexaDec* dec, PROBED_STREAM* probed) {
    gchar* file = UpstreamFile(dec);
    AVI_HEADER_COUNT header;
    CODEC_FORMAT block;
    std::string problem;
    bool known = file && ReadAviHeaderCount(file, &header) && StoredFormatBlock(header, &block) &&
                 StreamFromFormatBlock(block, probed, &problem);
    g_free(file);
    return known;
}

// Learns the stream from its first frame, or when that cannot tell it (a
// damaged frame) from the format block the file stores, so that the frame is
// checked and named as every host names it; starts the codec.
GstFlowReturn Configure(GstVexaDec* dec, GstVideoCodecFrame* frame, const GstMapInfo& map, bool* ready,
                        std::string* problem) {
    *ready = false;
    PROBED_STREAM probed;
    if (!ProbeStream(map.data, map.size, &probed, problem) && !StreamFromFile(dec, &probed)) return GST_FLOW_OK;
    GST_INFO_OBJECT(dec, "stream: %s, code 0x%02X, %d x %d, %d field(s) a frame", probed.block.resolutionName,
                    probed.block.resolutionCode, probed.width, probed.height, probed.geometry.fieldsPerFrame);
    dec->codec = new STREAM_DECODER();
    dec->outputFormat = ChooseOutputFormat(dec);
    std::string refusal;
    if (!StartStreamDecoder(DriverProc, probed, dec->codec, &refusal, CodecOutputFor(dec->outputFormat))) {
        delete dec->codec;
        dec->codec = nullptr;
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("The codec cannot decode this stream."),
                          ("%s: %s", probed.block.resolutionName, refusal.c_str()));
        return GST_FLOW_ERROR;
    }
    if (!SetOutput(dec, frame)) {
        CloseCodec(dec);
        GST_ELEMENT_ERROR(dec, CORE, NEGOTIATION, ("The decoded picture cannot be handed on."),
                          ("no output format for %d x %d %s", probed.width, probed.height,
                           gst_video_format_to_string(dec->outputFormat)));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    // What players show as the stream's codec.
    GstTagList* tags = gst_tag_list_new(GST_TAG_VIDEO_CODEC, "TQXn Motion-JPEG (Vexa AVI Codec)", nullptr);
    gst_video_decoder_merge_tags(GST_VIDEO_DECODER(dec), tags, GST_TAG_MERGE_REPLACE);
    gst_tag_list_unref(tags);
    *ready = true;
    return GST_FLOW_OK;
}

// The number of a frame on the file's timeline: the demuxer's offset is its
// index entry (drop frames included); without one, the frames seen so far.
guint64 TimelineNumber(GstVexaDec* dec, GstVideoCodecFrame* frame) {
    guint64 offset = GST_BUFFER_OFFSET(frame->input_buffer);
    return offset != GST_BUFFER_OFFSET_NONE ? offset : (guint64)dec->framesIn - 1;
}

// The picture handed on for a frame: the time of its place on the timeline.
void NoteShown(GstVexaDec* dec, GstVideoCodecFrame* frame) {
    dec->lastOffset = GST_BUFFER_OFFSET(frame->input_buffer);
    dec->lastPts = frame->pts;
}

// A frame that cannot be decoded: a warning on the bus, and what the host
// layer's policy makes of it: the picture before it shown again in its
// place, or, at the start (of the stream, or where a seek lands), the first
// good picture after it in its place too.
GstFlowReturn HandleDamagedFrame(GstVexaDec* dec, GstVideoCodecFrame* frame, const std::string& problem,
                                 FRAME_DAMAGE damage = FRAME_BAD_LAYOUT) {
    FRAME_DAMAGE_ENTRY entry;
    entry.frame = (long)TimelineNumber(dec, frame);
    entry.damage = damage;
    entry.reason = problem;
    const FRAME_ANSWER answer = AnswerFrame(dec->policy, entry.frame, &damage);
    entry.action = answer.action;
    std::string line = FrameDamageLine(entry);
    GST_ELEMENT_WARNING(dec, STREAM, DECODE, ("%s", line.c_str()),
                        ("at %" GST_TIME_FORMAT, GST_TIME_ARGS(frame->pts)));
    if (answer.showing != SHOW_LAST_AGAIN) return gst_video_decoder_drop_frame(GST_VIDEO_DECODER(dec), frame);
    frame->output_buffer = gst_buffer_copy(dec->lastPicture);
    ++dec->repeated;
    NoteShown(dec, frame);
    return gst_video_decoder_finish_frame(GST_VIDEO_DECODER(dec), frame);
}

// The frame rate of the pictures handed on: the demuxer's caps give none,
// so it is the one the output caps took from the frames' durations.
bool PictureRate(GstVexaDec* dec, guint64* frameTime, guint64* perSecond) {
    GstVideoCodecState* state = gst_video_decoder_get_output_state(GST_VIDEO_DECODER(dec));
    if (!state) return false;
    bool known = state->info.fps_n > 0 && state->info.fps_d > 0;
    *frameTime = (guint64)state->info.fps_d * GST_SECOND;
    *perSecond = (guint64)state->info.fps_n;
    gst_video_codec_state_unref(state);
    return known;
}

// The time of place `number` on the timeline as the demuxer reckons it:
// from the frame rate, counted back from the frame's own place and time;
// without a rate, shared out between the place and time given (when there
// is one) and the frame's, or by the frame's duration.
GstClockTime PlaceTime(GstVexaDec* dec, GstVideoCodecFrame* frame, guint64 number, guint64 fromNumber,
                       GstClockTime fromTime) {
    guint64 offset = GST_BUFFER_OFFSET(frame->input_buffer);
    guint64 frameTime = 0, perSecond = 0;
    if (PictureRate(dec, &frameTime, &perSecond)) {
        GstClockTime back = gst_util_uint64_scale(offset, frameTime, perSecond) -
                            gst_util_uint64_scale(number, frameTime, perSecond);
        if (back <= frame->pts) return frame->pts - back;
    }
    if (GST_CLOCK_TIME_IS_VALID(fromTime) && offset > fromNumber && frame->pts >= fromTime)
        return fromTime + gst_util_uint64_scale(number - fromNumber, frame->pts - fromTime, offset - fromNumber);
    GstClockTime duration = GST_CLOCK_TIME_IS_VALID(frame->duration) ? frame->duration : 0;
    GstClockTime back = duration * (offset - number);
    return back <= frame->pts ? frame->pts - back : 0;
}

// The last picture again as a picture of its own, from start to stop, where
// the segment shows it.
GstFlowReturn PushRepeat(GstVexaDec* dec, GstClockTime start, GstClockTime stop) {
    const GstSegment* segment = &GST_VIDEO_DECODER(dec)->output_segment;
    guint64 clippedStart, clippedStop;
    if (segment->format == GST_FORMAT_TIME &&
        !gst_segment_clip(segment, GST_FORMAT_TIME, start, stop, &clippedStart, &clippedStop))
        return GST_FLOW_OK;
    GstBuffer* picture = gst_buffer_copy(dec->lastPicture);
    GST_BUFFER_PTS(picture) = start;
    GST_BUFFER_DTS(picture) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(picture) = stop - start;
    GST_BUFFER_OFFSET(picture) = GST_BUFFER_OFFSET_NONE;
    GST_BUFFER_FLAG_UNSET(picture, GST_BUFFER_FLAG_DISCONT);
    ++dec->repeated;
    return gst_pad_push(GST_VIDEO_DECODER_SRC_PAD(dec), picture);
}

void WarnDropFrame(GstVexaDec* dec, guint64 number, FRAME_ACTION action, GstClockTime at) {
    FRAME_DAMAGE_ENTRY entry;
    entry.frame = (long)number;
    entry.damage = FRAME_DROPPED;
    entry.action = action;
    std::string line = FrameDamageLine(entry);
    GST_ELEMENT_WARNING(dec, STREAM, DECODE, ("%s", line.c_str()), ("at %" GST_TIME_FORMAT, GST_TIME_ARGS(at)));
}

// The frames the demuxer skips before this one: a capture's drop frames,
// zero-length chunks, which it hands over as a gap in the offsets and times.
// Each is the picture before it again, in its own place, so the pictures
// keep the file's timeline; each is named on the bus.
GstFlowReturn RepeatForDropFrames(GstVexaDec* dec, GstVideoCodecFrame* frame) {
    guint64 offset = GST_BUFFER_OFFSET(frame->input_buffer);
    if (!dec->lastPicture || offset == GST_BUFFER_OFFSET_NONE || dec->lastOffset == GST_BUFFER_OFFSET_NONE ||
        offset <= dec->lastOffset + 1 || !GST_CLOCK_TIME_IS_VALID(frame->pts) || !GST_CLOCK_TIME_IS_VALID(dec->lastPts) ||
        frame->pts <= dec->lastPts)
        return GST_FLOW_OK;
    for (guint64 number = dec->lastOffset + 1; number < offset; ++number) {
        GstClockTime start = PlaceTime(dec, frame, number, dec->lastOffset, dec->lastPts);
        GstClockTime stop = PlaceTime(dec, frame, number + 1, dec->lastOffset, dec->lastPts);
        WarnDropFrame(dec, number, ACTION_REPEATED, start);
        GstFlowReturn ret = PushRepeat(dec, start, stop);
        if (ret != GST_FLOW_OK) return ret;
    }
    return GST_FLOW_OK;
}

// The first picture of the stream (or after a seek), when frames before it
// in the segment are damaged or dropped: it takes their places too, as vexa
// decode does, so the timeline starts where the segment does. The frame's
// own picture is handed on by the caller from the time of the first place;
// the copies follow it.
struct START_FILL {
    std::vector<GstClockTime> times;  // of the places to fill, the frame's own, and its end
    guint64 first = 0;                // the first place to fill
};

void PrepareStartFill(GstVexaDec* dec, GstVideoCodecFrame* frame, START_FILL* fill) {
    guint64 offset = GST_BUFFER_OFFSET(frame->input_buffer);
    const GstSegment* segment = &GST_VIDEO_DECODER(dec)->input_segment;
    if (dec->lastPicture || offset == GST_BUFFER_OFFSET_NONE || offset == 0 || !GST_CLOCK_TIME_IS_VALID(frame->pts) ||
        segment->format != GST_FORMAT_TIME || segment->rate <= 0)
        return;
    // The places from the segment's start on; a seek lands on a whole frame.
    guint64 first = offset;
    while (first > 0 && offset - first < 100000 &&
           PlaceTime(dec, frame, first - 1, 0, GST_CLOCK_TIME_NONE) >= segment->start)
        --first;
    if (first == offset) return;
    fill->first = first;
    for (guint64 number = first; number <= offset; ++number)
        fill->times.push_back(PlaceTime(dec, frame, number, 0, GST_CLOCK_TIME_NONE));
    fill->times.push_back(frame->pts + (GST_CLOCK_TIME_IS_VALID(frame->duration) ? frame->duration : 0));
    // The places the policy does not hold were drop frames the demuxer
    // skipped.
    for (guint64 number = first; number < offset; ++number) {
        const std::vector<long>& held = dec->policy->held;
        bool damaged = std::find(held.begin(), held.end(), (long)number) != held.end();
        if (!damaged) WarnDropFrame(dec, number, ACTION_NEXT_REPEATED, fill->times[number - first]);
    }
    frame->pts = fill->times[0];
    frame->duration = fill->times[1] - fill->times[0];
}

GstFlowReturn FinishStartFill(GstVexaDec* dec, const START_FILL& fill) {
    for (size_t place = 1; place + 1 < fill.times.size(); ++place) {
        GstFlowReturn ret = PushRepeat(dec, fill.times[place], fill.times[place + 1]);
        if (ret != GST_FLOW_OK) return ret;
    }
    return GST_FLOW_OK;
}

// The codec's picture into a frame of its own format (top-down BGR rows,
// UYVY or YUY2 lines), or its UYVY lines into the planes of a Y42B frame.
void CopyPicture(GstVexaDec* dec, GstVideoFrame* frame) {
    const STREAM_DECODER* codec = dec->codec;
    const PROBED_STREAM& s = codec->stream;
    const int lines = GST_VIDEO_FRAME_HEIGHT(frame);
    if (!codec->samples) {
        CopyRowsTopDown(codec->bitmap.data(), s.width, s.height, (guint8*)GST_VIDEO_FRAME_PLANE_DATA(frame, 0),
                        (size_t)GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0), lines);
    } else if (GST_VIDEO_FRAME_FORMAT(frame) == GST_VIDEO_FORMAT_Y42B) {
        uint8_t* const planes[3] = {(uint8_t*)GST_VIDEO_FRAME_PLANE_DATA(frame, 0),
                                    (uint8_t*)GST_VIDEO_FRAME_PLANE_DATA(frame, 1),
                                    (uint8_t*)GST_VIDEO_FRAME_PLANE_DATA(frame, 2)};
        const size_t pitches[3] = {(size_t)GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0),
                                   (size_t)GST_VIDEO_FRAME_PLANE_STRIDE(frame, 1),
                                   (size_t)GST_VIDEO_FRAME_PLANE_STRIDE(frame, 2)};
        SplitUyvyLines(codec->bitmap.data(), s.width, s.height, planes, pitches, lines);
    } else {
        const size_t lineBytes = (size_t)s.width * 2, stride = (size_t)GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
        guint8* to = (guint8*)GST_VIDEO_FRAME_PLANE_DATA(frame, 0);
        for (int y = 0; y < s.height && y < lines; ++y)
            memcpy(to + (size_t)y * stride, codec->bitmap.data() + (size_t)y * lineBytes,
                   lineBytes < stride ? lineBytes : stride);
    }
}

// The codec's picture into the output frame, through the converter when the
// output is not the codec's picture or its planar twin.
bool WritePicture(GstVexaDec* dec, GstBuffer* output) {
    GstVideoCodecState* state = gst_video_decoder_get_output_state(GST_VIDEO_DECODER(dec));
    if (!state) return false;
    GstVideoFrame out;
    bool mapped = gst_video_frame_map(&out, &state->info, output, GST_MAP_WRITE);
    gst_video_codec_state_unref(state);
    if (!mapped) return false;
    bool ok = true;
    if (!dec->converter) {
        CopyPicture(dec, &out);
    } else {
        GstVideoFrame in;
        ok = gst_video_frame_map(&in, &dec->converterInfo, dec->converterInput, GST_MAP_READWRITE);
        if (ok) {
            CopyPicture(dec, &in);
            gst_video_converter_frame(dec->converter, &in, &out);
            gst_video_frame_unmap(&in);
        }
    }
    gst_video_frame_unmap(&out);
    return ok;
}

GstFlowReturn HandleFrame(GstVideoDecoder* decoder, GstVideoCodecFrame* frame) {
    GstVexaDec* dec = GST_VEXA_DEC(decoder);
    ++dec->framesIn;
    if (GST_CLOCK_TIME_IS_VALID(frame->pts)) {
        GstClockTime end = frame->pts + (GST_CLOCK_TIME_IS_VALID(frame->duration) ? frame->duration : 0);
        if (!GST_CLOCK_TIME_IS_VALID(dec->lastEnd) || end > dec->lastEnd) dec->lastEnd = end;
    }
    guint64 number = TimelineNumber(dec, frame);
    if (number + 1 > dec->lastFrameNumber) dec->lastFrameNumber = number + 1;
    GstFlowReturn dropped = RepeatForDropFrames(dec, frame);
    if (dropped != GST_FLOW_OK) {
        gst_video_decoder_drop_frame(decoder, frame);
        return dropped;
    }
    // A frame the host layer's timeline finds cannot be read (its chunk is
    // not where the index places it, or is there under another name), which
    // the demuxer hands over all the same: damaged, as every host names it.
    if (!dec->timelineAsked) {
        dec->timelineAsked = TRUE;
        gchar* file = UpstreamFile(dec);
        if (file && !ReadAviTimeline(file, dec->timeline)) *dec->timeline = AVI_TIMELINE_SUMMARY();
        if (!file) *dec->timeline = AVI_TIMELINE_SUMMARY();
        g_free(file);
    }
    const FRAME_DAMAGE_ENTRY* known = GST_BUFFER_OFFSET(frame->input_buffer) != GST_BUFFER_OFFSET_NONE
                                          ? TimelineDamage(*dec->timeline, (long)number)
                                          : nullptr;
    if (known) return HandleDamagedFrame(dec, frame, known->reason, known->damage);
    GstMapInfo map;
    if (!gst_buffer_map(frame->input_buffer, &map, GST_MAP_READ)) {
        gst_video_decoder_drop_frame(decoder, frame);
        GST_ELEMENT_ERROR(dec, RESOURCE, READ, (nullptr), ("cannot read the input buffer"));
        return GST_FLOW_ERROR;
    }
    std::string problem;
    if (!dec->codec) {
        bool ready = false;
        GstFlowReturn ret = Configure(dec, frame, map, &ready, &problem);
        if (ret != GST_FLOW_OK) {
            gst_buffer_unmap(frame->input_buffer, &map);
            gst_video_decoder_drop_frame(decoder, frame);
            return ret;
        }
        if (!ready) {
            gst_buffer_unmap(frame->input_buffer, &map);
            return HandleDamagedFrame(dec, frame, problem);
        }
    }
    // The same bytes as the frame decoded last (an index that names one
    // chunk again and again): its picture again, without decoding it again.
    if (dec->lastPicture && dec->lastInput && g_bytes_get_size(dec->lastInput) == map.size &&
        memcmp(g_bytes_get_data(dec->lastInput, nullptr), map.data, map.size) == 0) {
        gst_buffer_unmap(frame->input_buffer, &map);
        frame->output_buffer = gst_buffer_copy(dec->lastPicture);
        ++dec->picturesOut;
        NoteShown(dec, frame);
        return gst_video_decoder_finish_frame(decoder, frame);
    }
    FRAME_LAYOUT layout = CheckFrameLayout(map.data, map.size, dec->codec->stream.geometry);
    if (!layout.intact) {
        gst_buffer_unmap(frame->input_buffer, &map);
        return HandleDamagedFrame(dec, frame, layout.problem);
    }
    VEXA_FRAME_VERDICT verdict;
    LRESULT result = DecodeStreamFrame(dec->codec, map.data, map.size, &verdict);
    ++dec->decoded;
    // Coded data the codec found corrupt: its picture as decoded, the
    // damage named.
    if (result == ICERR_OK && VerdictIsDamaged(verdict)) {
        FRAME_DAMAGE_ENTRY entry;
        entry.frame = (long)TimelineNumber(dec, frame);
        entry.damage = FRAME_CORRUPT_DATA;
        entry.reason = FrameVerdictText(verdict);
        entry.action = ACTION_SHOWN;
        std::string line = FrameDamageLine(entry);
        GST_ELEMENT_WARNING(dec, STREAM, DECODE, ("%s", line.c_str()),
                            ("at %" GST_TIME_FORMAT, GST_TIME_ARGS(frame->pts)));
    }
    GBytes* input = result == ICERR_OK ? g_bytes_new(map.data, map.size) : nullptr;
    gst_buffer_unmap(frame->input_buffer, &map);
    if (result != ICERR_OK) return HandleDamagedFrame(dec, frame, std::string("the codec answered ") + ErrorMeaning(result));

    GstFlowReturn ret = gst_video_decoder_allocate_output_frame(decoder, frame);
    if (ret != GST_FLOW_OK) {
        g_bytes_unref(input);
        gst_video_decoder_drop_frame(decoder, frame);
        return ret;
    }
    if (!WritePicture(dec, frame->output_buffer)) {
        g_bytes_unref(input);
        gst_video_decoder_drop_frame(decoder, frame);
        GST_ELEMENT_ERROR(dec, CORE, FAILED, (nullptr), ("cannot write the output picture"));
        return GST_FLOW_ERROR;
    }
    START_FILL fill;
    PrepareStartFill(dec, frame, &fill);
    PictureShown(dec->policy);
    gst_clear_buffer(&dec->lastPicture);
    dec->lastPicture = gst_buffer_copy(frame->output_buffer);
    if (dec->lastInput) g_bytes_unref(dec->lastInput);
    dec->lastInput = input;
    ++dec->picturesOut;
    NoteShown(dec, frame);
    ret = gst_video_decoder_finish_frame(decoder, frame);
    if (ret == GST_FLOW_OK) ret = FinishStartFill(dec, fill);
    return ret;
}

gboolean SetFormat(GstVideoDecoder* decoder, GstVideoCodecState* state) {
    GstVexaDec* dec = GST_VEXA_DEC(decoder);
    // The caps say nothing about the resolution; a new stream is learnt
    // again from its first frame.
    CloseCodec(dec);
    if (dec->inputState) gst_video_codec_state_unref(dec->inputState);
    dec->inputState = gst_video_codec_state_ref(state);
    dec->framesIn = dec->picturesOut = dec->decoded = dec->repeated = 0;
    dec->lastFrameNumber = 0;
    dec->lastEnd = GST_CLOCK_TIME_NONE;
    dec->timelineAsked = FALSE;
    return TRUE;
}

// The end of the stream. One that gave no picture at all (every frame
// damaged, every chunk empty, or the file cut inside its first frame) is an
// error, not an empty success. One that ends before the time its header
// gives is a cut file: its pictures are all there, and a warning says so.
GstFlowReturn Finish(GstVideoDecoder* decoder) {
    GstVexaDec* dec = GST_VEXA_DEC(decoder);
    AVI_HEADER_COUNT header;
    gchar* file = UpstreamFile(dec);
    bool known = file && ReadAviHeaderCount(file, &header);
    g_free(file);
    if (dec->picturesOut == 0) {
        uint64_t frames = known && header.indexed ? header.indexFrames : dec->lastFrameNumber;
        if (known && header.indexed && IndexUnusable(header.indexOutside, header.indexFrames)) {
            // The demuxer followed an index that places the chunks outside
            // the file: why nothing could be shown.
            std::string why = FileFindingLine(UnusableIndexFinding(header.indexOutside, header.indexFrames, false));
            GST_ELEMENT_WARNING(dec, STREAM, DECODE, ("%s", why.c_str()), ("the demuxer follows the index"));
        }
        std::string line = FileFindingLine(NoWholeFrameFinding(frames));
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("%s", line.c_str()),
                          ("%u frames handed over, none could be shown", dec->framesIn));
        return GST_FLOW_ERROR;
    }
    // The demuxer ends a file cut inside its frames at the last whole frame
    // without a word: the file's own header tells how many it should hold.
    const GstSegment& segment = decoder->input_segment;
    if (segment.rate <= 0 || GST_CLOCK_TIME_IS_VALID(segment.stop)) return GST_FLOW_OK;  // asked for a part
    guint64 frameTime = 0, perSecond = 0;
    gint64 duration = -1;
    if (known && header.indexed && header.trailingEmpty > 0 && dec->lastPicture &&
        dec->lastOffset != GST_BUFFER_OFFSET_NONE && GST_CLOCK_TIME_IS_VALID(dec->lastPts) &&
        dec->lastOffset + 1 + header.trailingEmpty == header.indexFrames && PictureRate(dec, &frameTime, &perSecond)) {
        // Drop frames at the end of an indexed file: the demuxer hands over
        // none of them, and no frame after them shows the gap.
        GstClockTime from = gst_util_uint64_scale(dec->lastOffset, frameTime, perSecond);
        for (guint64 number = dec->lastOffset + 1; number < header.indexFrames; ++number) {
            GstClockTime start = dec->lastPts + gst_util_uint64_scale(number, frameTime, perSecond) - from;
            GstClockTime stop = dec->lastPts + gst_util_uint64_scale(number + 1, frameTime, perSecond) - from;
            WarnDropFrame(dec, number, ACTION_REPEATED, start);
            GstFlowReturn ret = PushRepeat(dec, start, stop);
            if (ret != GST_FLOW_OK) return ret;
        }
        dec->lastFrameNumber = header.indexFrames;
    }
    if (known && header.lastChunkCut && dec->lastPicture && GST_CLOCK_TIME_IS_VALID(dec->lastPts) &&
        dec->lastOffset != GST_BUFFER_OFFSET_NONE && PictureRate(dec, &frameTime, &perSecond)) {
        // The file ends inside the frame after the last one: the demuxer
        // hands none of it over. It is a frame of the timeline that cannot be
        // read, the picture before it again.
        FRAME_DAMAGE_ENTRY entry;
        entry.frame = (long)dec->lastFrameNumber;
        entry.damage = FRAME_UNREADABLE;
        entry.reason = CutShortReason(header.cutChunkBytes);
        entry.action = ACTION_REPEATED;
        guint64 ahead = dec->lastFrameNumber - dec->lastOffset;
        GstClockTime start = dec->lastPts + gst_util_uint64_scale(ahead, frameTime, perSecond);
        GstClockTime stop = dec->lastPts + gst_util_uint64_scale(ahead + 1, frameTime, perSecond);
        std::string line = FrameDamageLine(entry);
        GST_ELEMENT_WARNING(dec, STREAM, DECODE, ("%s", line.c_str()), ("at %" GST_TIME_FORMAT, GST_TIME_ARGS(start)));
        GstFlowReturn ret = PushRepeat(dec, start, stop);
        if (ret != GST_FLOW_OK) return ret;
        ++dec->lastFrameNumber;
    }
    std::vector<FILE_FINDING_ENTRY> findings;
    // What the file holds, read by the host layer as vexa reads it, and the
    // frames the demuxer did not hand over.
    if (known && dec->timelineAsked && dec->timeline->frames > 0) {
        findings = PlayerFindingsAtEnd(*dec->timeline, dec->lastFrameNumber);
    } else if (known) {
        findings = FileFindingsAtEnd(header, dec->lastFrameNumber);
    } else if (PictureRate(dec, &frameTime, &perSecond) && GST_CLOCK_TIME_IS_VALID(dec->lastEnd) &&
               gst_pad_peer_query_duration(GST_VIDEO_DECODER_SINK_PAD(decoder), GST_FORMAT_TIME, &duration) &&
               duration > 0 &&
               // Half a frame of slack for the rounding of the times.
               dec->lastEnd + gst_util_uint64_scale(1, frameTime, 2 * perSecond) < (GstClockTime)duration) {
        // Not a file: the demuxer's duration, from the header it read.
        findings.push_back(CutFileFinding(gst_util_uint64_scale_round((guint64)duration, perSecond, frameTime),
                                          dec->lastFrameNumber));
    }
    for (const FILE_FINDING_ENTRY& finding : findings) {
        std::string line = FileFindingLine(finding);
        GST_ELEMENT_WARNING(dec, STREAM, DECODE, ("%s", line.c_str()),
                            ("the stream stops at %" GST_TIME_FORMAT, GST_TIME_ARGS(dec->lastEnd)));
    }
    return GST_FLOW_OK;
}

gboolean Start(GstVideoDecoder* decoder) {
    gst_video_decoder_set_packetized(decoder, TRUE);
    return TRUE;
}

gboolean Stop(GstVideoDecoder* decoder) {
    GstVexaDec* dec = GST_VEXA_DEC(decoder);
    CloseCodec(dec);
    if (dec->inputState) gst_video_codec_state_unref(dec->inputState);
    dec->inputState = nullptr;
    return TRUE;
}

gboolean Flush(GstVideoDecoder* decoder) {
    // After a seek the picture before a damaged frame is not the one before
    // the seek.
    ForgetLastPicture(GST_VEXA_DEC(decoder));
    return TRUE;
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    GstVexaDec* dec = GST_VEXA_DEC(object);
    GST_OBJECT_LOCK(dec);
    switch (id) {
        case PROP_DECODED_FRAMES: g_value_set_uint(value, dec->decoded); break;
        case PROP_REPEATED_PICTURES: g_value_set_uint(value, dec->repeated); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec); break;
    }
    GST_OBJECT_UNLOCK(dec);
}

}  // namespace

static void gst_vexa_dec_finalize(GObject* object) {
    GstVexaDec* dec = GST_VEXA_DEC(object);
    delete dec->policy;
    dec->policy = nullptr;
    delete dec->timeline;
    dec->timeline = nullptr;
    G_OBJECT_CLASS(gst_vexa_dec_parent_class)->finalize(object);
}

static void gst_vexa_dec_class_init(GstVexaDecClass* klass) {
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstVideoDecoderClass* decoder = GST_VIDEO_DECODER_CLASS(klass);
    GST_DEBUG_CATEGORY_INIT(vexadec_debug, "vexadec", 0, "Vexa AVI Codec decoder");

    gst_element_class_add_static_pad_template(element, &g_SinkTemplate);
    gst_element_class_add_static_pad_template(element, &g_SrcTemplate);
    gst_element_class_set_static_metadata(
        element, "Vexa AVI Codec decoder", "Codec/Decoder/Video",
        "Decodes TQXn Motion-JPEG video (one or two JPEG or uncompressed 4:2:2 fields a frame, as AVI files "
        "hold it) through the Vexa AVI Codec's DriverProc. The resolution is read from the frames; the output "
        "keeps the stream's video levels and interlacing",
        "Vexa Technology");
    decoder->start = GST_DEBUG_FUNCPTR(Start);
    decoder->stop = GST_DEBUG_FUNCPTR(Stop);
    decoder->set_format = GST_DEBUG_FUNCPTR(SetFormat);
    decoder->handle_frame = GST_DEBUG_FUNCPTR(HandleFrame);
    decoder->flush = GST_DEBUG_FUNCPTR(Flush);
    decoder->finish = GST_DEBUG_FUNCPTR(Finish);

    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->get_property = GetProperty;
    object->finalize = gst_vexa_dec_finalize;
    g_object_class_install_property(
        object, PROP_DECODED_FRAMES,
        g_param_spec_uint("decoded-frames", "Decoded frames",
                          "Frames of the stream the codec decoded (a chunk that comes again is decoded once)", 0,
                          G_MAXUINT, 0, (GParamFlags)(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object, PROP_REPEATED_PICTURES,
        g_param_spec_uint("repeated-pictures", "Repeated pictures",
                          "Pictures shown again in the place of drop frames and damaged frames", 0, G_MAXUINT, 0,
                          (GParamFlags)(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

    // The library is loaded with the plugin and stays for the process.
    LoadCodecForProcess(DriverProc);
}

static void gst_vexa_dec_init(GstVexaDec* dec) {
    dec->policy = new DAMAGE_POLICY();
    dec->timeline = new AVI_TIMELINE_SUMMARY();
    dec->lastEnd = GST_CLOCK_TIME_NONE;
    dec->lastOffset = GST_BUFFER_OFFSET_NONE;
    dec->lastPts = GST_CLOCK_TIME_NONE;
    // The demuxer hands out one whole frame a buffer.
    gst_video_decoder_set_packetized(GST_VIDEO_DECODER(dec), TRUE);
}
