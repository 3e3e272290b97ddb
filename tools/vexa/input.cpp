/*
 * Opens FFmpeg containers and describes what is in them. OpenContainer gives a context;
 * ChooseSound picks an audio stream's index from one, and SummarizeStreams turns its streams into
 * records for display. Both read only the parameters the context already holds and decode nothing,
 * so what they report is as complete as the caller's probing has made it. No state is kept between
 * calls.
 */
#include "tools/vexa/input.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/pixdesc.h>
}

#include "host/stream_probe.h"
#include "tools/vexa/arguments.h"
#include "tools/vexa/codec_workers.h"
#include "tools/vexa/file_safety.h"

// Opens a container for reading, with the stop signals able to end a
// blocking read. A container read through io of the caller's may still be
// named: the name helps FFmpeg tell what the file is.
AVFormatContext* OpenContainer(const std::string& path, AVIOContext* io, bool named) {
    AVFormatContext* format = avformat_alloc_context();
    if (!format) throw std::bad_alloc();
    format->interrupt_callback.callback = StopInterruptCallback;
    if (io) {
        // The io must be in place before avformat_open_input, which then reads through it and does
        // not open the url. The flag keeps FFmpeg from closing it along with the context.
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    const std::string url = InputUrl(path);
    // On failure avformat_open_input frees the context itself, so there is nothing to release
    // before Fail.
    int error = avformat_open_input(&format, !io || named ? url.c_str() : nullptr, nullptr, nullptr);
    if (error < 0) Fail("%s: not a video (%s)", path.c_str(), AvErrorText(error).c_str());
    return format;
}

// The index of the chosen audio stream, or -1.
int ChooseSound(const std::string& path, const AVFormatContext* format, const SOUND_CHOICE& choice) {
    if (!choice.wanted) return -1;
    std::vector<int> tracks;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) tracks.push_back((int)i);
    // The track counts audio streams alone: with streams video, audio, audio, tracks is {1, 2} and
    // track 1 gives stream 2.
    if (choice.track < (int)tracks.size()) return tracks[(size_t)choice.track];
    // Only a track that was asked for by number is an error when absent; the default track 0 of a
    // silent file falls through to -1.
    if (choice.trackGiven)
        Fail("%s: has no audio track %d (it has %zu, counted from 0)", path.c_str(), choice.track, tracks.size());
    return -1;
}


const char* FieldOrderName(FIELD_ORDER order) {
    switch (order) {
        case FIELD_ORDER_PROGRESSIVE: return "progressive";
        case FIELD_ORDER_TOP_FIRST: return "top field first";
        case FIELD_ORDER_BOTTOM_FIRST: return "bottom field first";
        default: return "unknown";
    }
}

FIELD_ORDER FieldOrderOfStream(AVFieldOrder order) {
    switch (order) {
        case AV_FIELD_PROGRESSIVE: return FIELD_ORDER_PROGRESSIVE;
        case AV_FIELD_TT:
        case AV_FIELD_TB: return FIELD_ORDER_TOP_FIRST;
        case AV_FIELD_BB:
        case AV_FIELD_BT: return FIELD_ORDER_BOTTOM_FIRST;
        default: return FIELD_ORDER_UNKNOWN;
    }
}

std::vector<STREAM_SUMMARY> SummarizeStreams(const AVFormatContext* format) {
    std::vector<STREAM_SUMMARY> list;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        const AVCodecParameters* p = st->codecpar;
        STREAM_SUMMARY s;
        s.index = (int)i;
        s.kind = p->codec_type == AVMEDIA_TYPE_VIDEO      ? "video"
                 : p->codec_type == AVMEDIA_TYPE_AUDIO    ? "audio"
                 : p->codec_type == AVMEDIA_TYPE_SUBTITLE ? "subtitle"
                                                          : "data";
        s.codec = p->codec_tag == VEXA_FOURCC ? "TQXn" : CodecText(p);
        // The duration counts time base units: 180000 at 1/90000 is 2 seconds. An unset one is
        // AV_NOPTS_VALUE, which is negative, so it ends as -1 just as 0 does.
        s.seconds = st->duration > 0 ? st->duration * av_q2d(st->time_base) : -1;
        char text[160] = {0};
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            snprintf(text, sizeof text, "%d x %d", p->width, p->height);
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            s.sampleRate = p->sample_rate;
            s.channels = p->ch_layout.nb_channels;
            s.bitRate = p->bit_rate;
            // Null for a format FFmpeg has no name for; the text then leaves out both the name and
            // its comma.
            const char* sampleFormat = av_get_sample_fmt_name((AVSampleFormat)p->format);
            snprintf(text, sizeof text, "%d Hz, %s%s%s", p->sample_rate, ChannelLayoutText(p->ch_layout).c_str(),
                     sampleFormat ? ", " : "", sampleFormat ? sampleFormat : "");
            // Appended at the terminating zero, within the space that is left. 1536000 bits a
            // second read as 1536 kb/s.
            if (p->bit_rate > 0) snprintf(text + strlen(text), sizeof text - strlen(text), ", %lld kb/s",
                                          (long long)(p->bit_rate / 1000));
        }
        s.details = text;
        list.push_back(s);
    }
    return list;
}
