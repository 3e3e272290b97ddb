// vexa info's first stages: the options, the file's size and checksum, and
// the file opened with its streams.
#include "tools/vexa/info_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "tools/vexa/commands.h"
#include "tools/vexa/frame_scan.h"
#include "tools/vexa/info_report.h"

extern "C" {
#include <libavutil/hash.h>
}

namespace {

// A hash of the whole file by FFmpeg's hash functions, in hexadecimal.
std::string FileChecksum(const std::string& path, const std::string& algorithm) {
    AVHashContext* hash = nullptr;
    // The name is settled before the file is opened, so an unknown algorithm ends as a usage error
    // listing the names FFmpeg offers.
    if (av_hash_alloc(&hash, algorithm.c_str()) < 0) {
        std::string names;
        for (int i = 0; av_hash_names(i); ++i) names += std::string(i ? ", " : "") + av_hash_names(i);
        FailUsage("info: no checksum \"%s\" (--checksum takes %s)", algorithm.c_str(), names.c_str());
    }
    av_hash_init(hash);
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        av_hash_freep(&hash);
        Fail("%s: cannot read it (%s)", path.c_str(), strerror(errno));
    }
    std::vector<uint8_t> buffer(1 << 20);
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), f)) > 0) av_hash_update(hash, buffer.data(), n);
    // fread returns 0 at the end and on an error alike; ferror tells them apart and has to be
    // asked before fclose. The failure is raised only once the hash context is freed.
    bool failed = ferror(f);
    fclose(f);
    char hex[2 * AV_HASH_MAX_SIZE + 1];
    av_hash_final_hex(hash, (uint8_t*)hex, sizeof hex);
    av_hash_freep(&hash);
    if (failed) Fail("%s: cannot read it to the end", path.c_str());
    return hex;
}

// Each stream's duration from its packets, first time to the end of the
// last one: the container's headers do not always say it (PCM in AVI).
std::vector<double> PacketSeconds(const std::string& path, size_t streams) {
    // -1 stands for not measured: it stays for a stream without timed packets, and for every
    // stream when the file cannot be opened.
    std::vector<double> seconds(streams, -1.0);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, InputUrl(path).c_str(), nullptr, nullptr) < 0) return seconds;
    std::vector<int64_t> first(format->nb_streams, AV_NOPTS_VALUE), end(format->nb_streams, AV_NOPTS_VALUE);
    AVPacket* packet = av_packet_alloc();
    while (packet && av_read_frame(format, packet) >= 0) {
        int i = packet->stream_index;
        int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (t != AV_NOPTS_VALUE) {
            // Smallest start and largest end, because packets come in decoding order, which need
            // not be time order: starts 0, 3, 1 of duration 1 give 0 to 4.
            if (first[i] == AV_NOPTS_VALUE || t < first[i]) first[i] = t;
            if (end[i] == AV_NOPTS_VALUE || t + packet->duration > end[i]) end[i] = t + packet->duration;
        }
        av_packet_unref(packet);
    }
    for (unsigned i = 0; i < format->nb_streams && i < streams; ++i)
        if (first[i] != AV_NOPTS_VALUE) seconds[i] = (double)(end[i] - first[i]) * av_q2d(format->streams[i]->time_base);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return seconds;
}

}  // namespace

INFO_OPTIONS ParseInfoOptions(const Arguments& args) {
    if (args.positional().size() != 1) FailUsage("info: name one TQXn AVI file (see vexa info --help)");
    INFO_OPTIONS o;
    // A pointer, not a copy: the Arguments must outlive this record.
    o.args = &args;
    o.path = args.positional()[0];
    o.json = args.Has("json");
    o.list = args.Has("list");
    o.name = InputName(o.path);
    o.algorithm = args.Value("checksum");
    return o;
}

void ReadInfoFile(const INFO_OPTIONS& options, INFO_FILE& file) {
    file.path = options.path;
    file.name = options.name;
    struct stat fileStat;
    // A failed stat is no error here; -1 marks the size unknown, which ErrorJson writes as null.
    file.size = stat(options.path.c_str(), &fileStat) == 0 ? (long long)fileStat.st_size : -1;
    // Worked out before either field is set: if FileChecksum fails, file keeps its path, name and
    // size but no checksum, and an error report then leaves that key out.
    const std::string checksum = options.algorithm.empty() ? std::string() : FileChecksum(options.path, options.algorithm);
    file.algorithm = options.algorithm;
    file.checksum = checksum;
}

INFO_INPUT OpenInfoInput(const INFO_OPTIONS& options, INFO_FILE& file) {
    const std::string& path = options.path;
    const std::string& name = options.name;
    INFO_INPUT input;
    SOUND_CHOICE sound;
    try {
        input.source.reset(new TqxnSource(path, sound));
    } catch (const VexaError& e) {
        // Headers gone: what the bytes still hold, and what repair makes of it.
        SCANNED_STREAM scan;
        // The scan is tried only on a named file; for standard input, or when the scan returns
        // false, the original error goes on unchanged.
        if (IsStandardStream(path) || !ScanForFrames(path, &scan)) throw;
        std::string why = e.what();
        // The new error puts the name in front again, so a leading "clip.avi: " is cut off here;
        // the 2 is for the colon and the space.
        if (why.compare(0, name.size() + 2, name + ": ") == 0) why = why.substr(name.size() + 2);
        const FILE_FINDING_ENTRY missing = {FILE_NO_HEADER, why};
        const std::string found = "its bytes hold " + DescribeScan(scan) +
                                  "; vexa repair can rebuild the stream from them" +
                                  (scan.soundChunks ? " (with --audio CODEC:RATE:CHANNELS for the sound)" : "");
        const VexaError named(name + ": " + FileFindingLine(missing) + "; " + found);
        PrintLostHeaders(options, file, named, missing, found);
        // Set before the throw, so whoever catches the error can tell that the report is already
        // out.
        file.printed = true;
        throw named;
    }
    input.stream = ReadStreamFormat(input.source->format());
    input.streams = SummarizeStreams(input.source->container());
    MeasureStreams(path, input.streams);
    return input;
}

void MeasureStreams(const std::string& path, std::vector<STREAM_SUMMARY>& streams) {
    std::vector<double> measured = PacketSeconds(path, streams.size());
    // Matched by stream index, not by place in the list. A measured duration replaces whatever the
    // summary held; an unmeasured one (-1) leaves it as it was.
    for (size_t i = 0; i < streams.size(); ++i)
        if ((size_t)streams[i].index < measured.size() && measured[(size_t)streams[i].index] >= 0)
            streams[i].seconds = measured[(size_t)streams[i].index];
}
