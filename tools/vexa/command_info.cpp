// vexa info: the streams of a TQXn file, the stream format block field by
// field, whether the codec takes it, and a check of every frame's layout.
// The file is only read; the codec is asked what decode asks it, nothing
// more.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "tools/vexa/commands.h"
#include "tools/vexa/damage_report.h"
#include "tools/vexa/fields.h"
#include "tools/vexa/frame_judge.h"
#include "tools/vexa/frame_scan.h"
#include "host/frame_check.h"
#include "tools/vexa/input.h"
#include "tools/vexa/json.h"

extern "C" {
#include <libavutil/hash.h>
}

namespace {

// A hash of the whole file by FFmpeg's hash functions, in hexadecimal.
std::string FileChecksum(const std::string& path, const std::string& algorithm) {
    AVHashContext* hash = nullptr;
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
    std::vector<double> seconds(streams, -1.0);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, InputUrl(path).c_str(), nullptr, nullptr) < 0) return seconds;
    std::vector<int64_t> first(format->nb_streams, AV_NOPTS_VALUE), end(format->nb_streams, AV_NOPTS_VALUE);
    AVPacket* packet = av_packet_alloc();
    while (packet && av_read_frame(format, packet) >= 0) {
        int i = packet->stream_index;
        int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (t != AV_NOPTS_VALUE) {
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

struct SIZE_STATS {
    long count = 0;
    double sum = 0;
    uint32_t minimum = 0xFFFFFFFFu, maximum = 0;
    void Add(uint32_t v) {
        ++count;
        sum += v;
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
    }
    std::string Text() const {
        if (!count) return "none";
        char t[96];
        snprintf(t, sizeof t, "%u to %u bytes, %.0f on average", (unsigned)minimum, (unsigned)maximum, sum / count);
        return t;
    }
    std::string Json() const {
        if (!count) return "null";
        char t[128];
        snprintf(t, sizeof t, "{\"min\": %u, \"max\": %u, \"average\": %.1f}", (unsigned)minimum, (unsigned)maximum,
                 sum / count);
        return t;
    }
};

uint32_t Word(const FORMAT_BLOCK& b, size_t offset) {
    uint32_t v = 0;
    if (offset + 4 <= b.size()) memcpy(&v, b.data() + offset, 4);
    return v;
}

const char* const kExtension[] = {"biExtDataOffset",  "JPEGSize",          "JPEGProcess",     "JPEGColorSpaceID",
                                  "JPEGBitsPerSample", "JPEGHSubSampling", "JPEGVSubSampling"};

void PrintFormatBlock(const FORMAT_BLOCK& block, const STREAM_FORMAT& stream) {
    BITMAPINFOHEADER h;
    memcpy(&h, block.data(), sizeof h);
    printf("Format block (%zu bytes):\n", block.size());
    printf("  %-18s %u\n", "biSize", (unsigned)h.biSize);
    printf("  %-18s %d\n", "biWidth", (int)h.biWidth);
    printf("  %-18s %d\n", "biHeight", (int)h.biHeight);
    printf("  %-18s %u\n", "biPlanes", (unsigned)h.biPlanes);
    printf("  %-18s %u\n", "biBitCount", (unsigned)h.biBitCount);
    printf("  %-18s %s\n", "biCompression", FourccText(h.biCompression).c_str());
    if (!stream.codecBlock) return;
    static const char* const kMeaning[] = {"", "", " (baseline)", " (YCbCr)", "", "", ""};
    for (int i = 0; i < 7; ++i) {
        uint32_t v = Word(block, 40 + 4 * (size_t)i);
        bool fitting = (i != 2 || v == 0) && (i != 3 || v == 2);
        printf("  %-18s %u%s\n", kExtension[i], (unsigned)v, fitting ? kMeaning[i] : "");
    }
    printf("  %-18s \"%s\"\n", "resolutionName", stream.name.c_str());
    printf("  %-18s 0x%02X\n", "resolutionCode", stream.code);
    printf("  %-18s %u (%s)\n", "videoStandard", (unsigned)stream.standard, stream.standard == 1 ? "NTSC" : "PAL");
}

std::string FormatBlockJson(const FORMAT_BLOCK& block, const STREAM_FORMAT& stream) {
    BITMAPINFOHEADER h;
    memcpy(&h, block.data(), sizeof h);
    JsonObject o;
    o.Whole("size", (long long)block.size())
        .Whole("biSize", h.biSize)
        .Whole("biWidth", h.biWidth)
        .Whole("biHeight", h.biHeight)
        .Whole("biPlanes", h.biPlanes)
        .Whole("biBitCount", h.biBitCount)
        .Text("biCompression", FourccText(h.biCompression));
    if (stream.codecBlock) {
        for (int i = 0; i < 7; ++i) o.Whole(kExtension[i], Word(block, 40 + 4 * (size_t)i));
        o.Text("resolutionName", stream.name).Whole("resolutionCode", stream.code).Whole("videoStandard", stream.standard);
    }
    return o.str();
}

// "3, 7 to 9, 15": numbers in order, runs as ranges.
std::string NumberRanges(const std::vector<long>& numbers) {
    std::string text;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        text += (text.empty() ? "" : ", ") + std::to_string(numbers[i]);
        if (j > i) text += (j == i + 1 ? ", " : " to ") + std::to_string(numbers[j]);
        i = j + 1;
    }
    return text;
}

std::string RatioText(AVRational r) { return r.num > 0 && r.den > 0 ? std::to_string(r.num) + ":" + std::to_string(r.den) : "none"; }

// What info says of any file, TQXn or not: its name, size and checksum, and
// whether its report has been begun (the text's first lines) or printed
// (the JSON).
struct INFO_FILE {
    std::string path, name;
    long long size = -1;
    std::string algorithm, checksum;
    bool printed = false;
};

// Each stream's duration, measured from its packets where the headers do
// not say it.
void MeasureStreams(const std::string& path, std::vector<STREAM_SUMMARY>& streams) {
    std::vector<double> measured = PacketSeconds(path, streams.size());
    for (size_t i = 0; i < streams.size(); ++i)
        if ((size_t)streams[i].index < measured.size() && measured[(size_t)streams[i].index] >= 0)
            streams[i].seconds = measured[(size_t)streams[i].index];
}

std::string StreamsJson(const std::vector<STREAM_SUMMARY>& streams) {
    std::string s = "[";
    for (size_t i = 0; i < streams.size(); ++i) {
        JsonObject e;
        e.Whole("index", streams[i].index).Text("kind", streams[i].kind).Text("codec", streams[i].codec);
        e.Text("details", streams[i].details);
        if (streams[i].kind == "audio") e.Whole("sample_rate", streams[i].sampleRate).Whole("channels", streams[i].channels);
        e.Add("seconds", streams[i].seconds >= 0 ? std::to_string(streams[i].seconds) : "null");
        s += (i ? ", " : "") + e.str();
    }
    return s + "]";
}

// The report of a file that is no TQXn stream, or that could not be read:
// the keys of the whole report, what could not be known null, and the error.
std::string ErrorJson(const INFO_FILE& file, const VexaError& error,
                      const std::vector<std::pair<std::string, std::string>>& more = {}) {
    const std::string& path = file.path;
    std::string container = "null", streams = "[]";
    AVFormatContext* format = nullptr;
    if (!path.empty() && !IsStandardStream(path) &&
        avformat_open_input(&format, InputUrl(path).c_str(), nullptr, nullptr) >= 0) {
        if (avformat_find_stream_info(format, nullptr) >= 0) {
            std::vector<STREAM_SUMMARY> list = SummarizeStreams(format);
            MeasureStreams(path, list);
            streams = StreamsJson(list);
        }
        container = JsonText(format->iformat->name);
        avformat_close_input(&format);
    }
    JsonObject o;
    o.Add("file", file.name.empty() ? "null" : JsonText(file.name)).Add("container", container);
    o.Add("size", file.size >= 0 ? std::to_string(file.size) : "null");
    if (!file.checksum.empty())
        o.Add("checksum", JsonObject().Text("algorithm", file.algorithm).Text("value", file.checksum).str());
    o.Add("streams", streams);
    for (const char* key : {"format_block", "codec", "resolution", "frames", "damaged", "damage"}) o.Add(key, "null");
    for (const auto& m : more) o.Add(m.first.c_str(), m.second);
    o.Add("problems", JsonArray({JsonText(error.what())})).Flag("ok", false).Text("error", error.what());
    return o.str();
}

int DescribeFile(int argc, char** argv, INFO_FILE& file);

}  // namespace

int RunInfo(int argc, char** argv) {
    // With --json the answer is JSON whatever happens: an error too, named
    // by its "error" key, with the exit status it has without --json.
    bool json = false;
    for (int i = 0; i < argc && strcmp(argv[i], "--"); ++i) json = json || !strcmp(argv[i], "--json");
    INFO_FILE file;
    try {
        return DescribeFile(argc, argv, file);
    } catch (const VexaError& e) {
        if (!file.printed && json) {
            printf("%s\n", ErrorJson(file, e).c_str());
        } else if (!file.printed && !file.checksum.empty()) {
            // Any file has a checksum, a TQXn stream or not.
            printf("File: %s (%lld bytes)\n", file.name.c_str(), file.size);
            printf("Checksum (%s): %s\n", file.algorithm.c_str(), file.checksum.c_str());
        }
        fflush(stdout);
        throw;
    }
}

namespace {

int DescribeFile(int argc, char** argv, INFO_FILE& file) {
    Arguments args("info", argc, argv);
    if (args.PrintedHelp()) return 0;
    if (args.positional().size() != 1) FailUsage("info: name one TQXn AVI file (see vexa info --help)");
    const std::string path = args.positional()[0];
    const bool json = args.Has("json");
    const bool list = args.Has("list");
    const std::string name = InputName(path);
    file.path = path;
    file.name = name;
    struct stat fileStat;
    long long fileSize = stat(path.c_str(), &fileStat) == 0 ? (long long)fileStat.st_size : -1;
    file.size = fileSize;
    const std::string algorithm = args.Value("checksum");
    const std::string checksum = algorithm.empty() ? std::string() : FileChecksum(path, algorithm);
    file.algorithm = algorithm;
    file.checksum = checksum;
    // The sound is read too, for the chunks of it that cannot be read.
    SOUND_CHOICE sound;
    std::unique_ptr<TqxnSource> source;
    try {
        source.reset(new TqxnSource(path, sound));
    } catch (const VexaError& e) {
        // Headers gone: what the bytes still hold, and what repair makes of it.
        SCANNED_STREAM scan;
        if (IsStandardStream(path) || !ScanForFrames(path, &scan)) throw;
        std::string why = e.what();
        if (why.compare(0, name.size() + 2, name + ": ") == 0) why = why.substr(name.size() + 2);
        const FILE_FINDING_ENTRY missing = {FILE_NO_HEADER, why};
        const std::string found = "its bytes hold " + DescribeScan(scan) +
                                  "; vexa repair can rebuild the stream from them" +
                                  (scan.soundChunks ? " (with --audio CODEC:RATE:CHANNELS for the sound)" : "");
        const VexaError named(name + ": " + FileFindingLine(missing) + "; " + found);
        if (json) {
            const std::string finding = JsonObject()
                                            .Text("kind", FileFindingName(missing.finding))
                                            .Text("text", FileFindingText(missing.finding))
                                            .Text("detail", missing.detail)
                                            .str();
            printf("%s\n", ErrorJson(file, named,
                                     {{"rebuild", JsonObject().Text("found", found).Add("findings", "[" + finding + "]").str()}})
                               .c_str());
        } else {
            printf("File: %s (%lld bytes)\n", name.c_str(), fileSize);
            if (!checksum.empty()) printf("Checksum (%s): %s\n", algorithm.c_str(), checksum.c_str());
            printf("File: %s\n", FileFindingLine(missing).c_str());
            printf("Found: %s\n", found.c_str());
        }
        file.printed = true;
        throw named;
    }
    TqxnSource& reader = *source;
    STREAM_FORMAT stream = ReadStreamFormat(reader.format());
    std::vector<STREAM_SUMMARY> streams = SummarizeStreams(reader.container());
    MeasureStreams(path, streams);
    if (!json) {
        printf("File: %s (%s, %lld bytes)\n", name.c_str(), reader.containerName().c_str(), fileSize);
        if (!checksum.empty()) printf("Checksum (%s): %s\n", algorithm.c_str(), checksum.c_str());
        file.printed = true;
        printf("Streams:\n");
        for (const STREAM_SUMMARY& s : streams) {
            printf("  %d: %s %s", s.index, s.kind.c_str(), s.codec.c_str());
            if (!s.details.empty()) printf(", %s", s.details.c_str());
            if (s.seconds >= 0) printf(", %.3f s", s.seconds);
            printf("\n");
        }
        PrintFormatBlock(reader.format(), stream);
    }
    RESOLUTION_INFO resolution = StreamResolution(name, reader.format(), stream);
    FRAME_GEOMETRY geometry = StreamGeometry(resolution, stream.width, stream.height);
    std::vector<std::string> problems;  // what makes decode fail, each naming the file

    // The question decode asks the codec; where it takes the stream, every
    // frame is decoded too, for the codec's verdict on its fields.
    std::string codecAnswer = "ICERR_OK";
    CodecLibrary library;
    FrameJudges judges(library, reader.format(), geometry, ThreadsOption(args), name);
    if (!judges.decodes()) {
        codecAnswer = judges.refusal();
        problems.push_back(codecAnswer);
    }
    const bool decodes = judges.decodes();
    const char* checked = decodes ? "the layout of every frame and the codec's decode of its fields"
                                  : "the layout of every frame only (the codec does not take the stream)";
    FIELD_ORDER order = ResolutionFieldOrder(resolution);
    AVRational aspect = StandardSampleAspect(resolution.standard);
    AVRational recorded = reader.sampleAspect();
    if (!json) {
        printf("Codec: %s\n", codecAnswer == "ICERR_OK" ? "takes the stream (ICM_DECOMPRESS_QUERY: ICERR_OK)"
                                                                             : codecAnswer.c_str());
        printf("Resolution: %s, code 0x%02X, %s, picture %d x %d, %d field%s per frame", resolution.name.c_str(),
               resolution.code, StandardName(resolution.standard), stream.width, stream.height,
               resolution.fieldsPerFrame, resolution.fieldsPerFrame > 1 ? "s" : "");
        printf(" of %d x %d (%d blank lines each), %s%s\n", geometry.width, geometry.codedLines, resolution.blankLines,
               resolution.uncompressed ? "uncompressed 4:2:2" : "JPEG 4:2:2",
               resolution.legacy ? ", a legacy resolution" : "");
        printf("Fields: %s; sample aspect %s (ITU-R BT.601), recorded in the file: %s\n", FieldOrderName(order),
               RatioText(aspect).c_str(), RatioText(recorded).c_str());
        if (resolution.choice > 0 && stream.name != resolution.name)
            printf("Note: the block names \"%s\", its code and standard \"%s\".\n", stream.name.c_str(),
                   resolution.name.c_str());
    }

    FRAME_RATE rate = reader.frameRate();
    if (list && !json) printf("Frame list (number, length, field sizes, state):\n");
    SIZE_STATS fieldStats[2], frameStats;
    long count = 0, whole = 0;
    std::vector<std::pair<long, std::string>> damaged;
    DAMAGE_REPORT report;
    report.file = name;
    std::vector<std::string> listJson;
    std::vector<uint8_t> first;
    bool firstWhole = false;
    JudgeTimeline(reader, judges, false, [] { return false; }, [&](JUDGED_FRAME& item) {
        const TQXN_FRAME& frame = item.frame;
        FRAME_LAYOUT layout;
        if (frame.damaged) {
            layout.problem = FrameDamageText(frame.damage);
            if (!frame.reason.empty()) layout.problem += ": " + frame.reason;
            report.damaged.push_back({frame.number, frame.damage, frame.reason, ACTION_NONE});
        } else if (decodes) {
            const FRAME_JUDGEMENT& judged = item.judged;
            layout = judged.layout;
            if (!judged.whole) {
                report.damaged.push_back({frame.number, judged.damage, judged.reason, ACTION_NONE});
                // Its layout is whole, its coded data is not.
                if (judged.damage == FRAME_CORRUPT_DATA) {
                    layout.intact = false;
                    layout.problem = std::string(FrameDamageText(judged.damage)) + ": " + judged.reason;
                } else if (layout.intact) {
                    layout.intact = false;
                    layout.problem = judged.reason;
                }
            }
        } else {
            layout = CheckFrameLayout(frame.data.data(), frame.data.size(), geometry);
            if (!layout.intact) report.damaged.push_back({frame.number, FRAME_BAD_LAYOUT, layout.problem, ACTION_NONE});
        }
        if (!frame.damaged && !firstWhole) {
            first = frame.data;
            firstWhole = true;
        }
        whole += layout.intact;
        const bool drop = frame.damaged && ShowsFrameBefore(frame.damage);
        if (!drop) frameStats.Add((uint32_t)frame.data.size());
        for (int f = 0; f < layout.fieldsFound; ++f) fieldStats[f].Add(layout.fieldSize[f]);
        if (!layout.intact && !drop) damaged.emplace_back(count, layout.problem);
        const char* state = layout.intact ? "intact" : drop ? FrameDamageText(frame.damage) : nullptr;
        if (list && !json) {
            printf("  %6ld  %8zu bytes", count, frame.data.size());
            for (int f = 0; f < layout.fieldsFound; ++f) printf("  field %d: %u", f + 1, (unsigned)layout.fieldSize[f]);
            printf("  %s\n", state ? state : ("DAMAGED: " + layout.problem).c_str());
        } else if (list) {
            std::string fields = "[";
            for (int f = 0; f < layout.fieldsFound; ++f)
                fields += (f ? ", " : "") + std::to_string(layout.fieldSize[f]);
            listJson.push_back(JsonObject()
                                   .Whole("frame", count)
                                   .Whole("length", (long long)frame.data.size())
                                   .Add("fields", fields + "]")
                                   .Text("state", state ? state : layout.problem)
                                   .str());
        }
        ++count;
    });
    report.frames = count;
    report.findings = reader.Findings();
    FRAME_DAMAGE_ENTRY missing;
    if (reader.MissingFrames(&missing)) report.damaged.push_back(missing);
    if (count > 0 && whole == 0)
        report.findings.push_back({FILE_NO_WHOLE_FRAME, std::to_string(count) + " frames, none whole"});
    const long drops = report.Count(FRAME_DROPPED), same = report.Count(FRAME_SAME_CHUNK);
    // What cannot be right about the block, judged by the first frame read.
    std::string forged = ForgedBlockProblem(name, stream, resolution, firstWhole ? &first : nullptr);
    if (!forged.empty()) problems.insert(problems.begin() + (codecAnswer == "ICERR_OK" ? 0 : 1), forged);
    if (count == 0) problems.push_back(name + ": holds no frames");
    if (!damaged.empty()) {
        char text[160];
        snprintf(text, sizeof text, "%s: %zu of %ld frames damaged", name.c_str(), damaged.size(), count);
        problems.push_back(text);
    }
    // An index that names a chunk again means its frame once more, as a drop
    // frame does: said, but no fault of the file.
    for (const FILE_FINDING_ENTRY& f : report.findings)
        if (FileFindingIsFault(f.finding)) problems.push_back(name + ": " + FileFindingLine(f));

    // A count never written says nothing of a cut where an index names
    // every frame: the index is the file's own count.
    bool cut = false;
    for (const FILE_FINDING_ENTRY& f : report.findings) cut = cut || f.finding == FILE_CUT;
    const std::string countNote =
        "the header's frame count was never written (" + std::to_string(reader.frameCount() < 0 ? 0 : reader.frameCount()) +
        ")" + (cut ? "" : reader.indexed() ? "; the index names every frame, so nothing is cut" : "");
    if (json) {
        JsonObject o;
        o.Text("file", name).Text("container", reader.containerName()).Whole("size", fileSize);
        if (!checksum.empty()) o.Add("checksum", JsonObject().Text("algorithm", algorithm).Text("value", checksum).str());
        o.Add("streams", StreamsJson(streams));
        o.Add("format_block", FormatBlockJson(reader.format(), stream));
        o.Add("codec", JsonObject().Flag("accepts", codecAnswer == "ICERR_OK").Text("answer", codecAnswer).str());
        o.Add("resolution", JsonObject()
                                .Text("name", resolution.name)
                                .Whole("code", resolution.code)
                                .Text("standard", StandardName(resolution.standard))
                                .Whole("width", stream.width)
                                .Whole("height", stream.height)
                                .Whole("fields_per_frame", resolution.fieldsPerFrame)
                                .Whole("field_width", geometry.width)
                                .Whole("coded_lines", geometry.codedLines)
                                .Whole("blank_lines", resolution.blankLines)
                                .Text("coding", resolution.uncompressed ? "uncompressed 4:2:2" : "JPEG 4:2:2")
                                .Flag("legacy", resolution.legacy)
                                .Text("field_order", FieldOrderName(order))
                                .Text("sample_aspect", RatioText(aspect))
                                .Text("recorded_sample_aspect", RatioText(recorded))
                                .str());
        JsonObject frames;
        frames.Whole("count", count).Whole("drop_frames", drops).Whole("same_chunk", same).Add("header_count", reader.frameCount() >= 0 ? std::to_string(reader.frameCount()) : "null")
            .Flag("header_count_written", reader.frameCountWritten());
        if (!reader.frameCountWritten()) frames.Text("header_count_note", countNote);
        if (rate.known())
            frames.Text("rate", std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator))
                .Number("frames_per_second", rate.value())
                .Number("seconds", count / rate.value());
        frames.Add("frame_sizes", frameStats.Json());
        std::string fieldJson = "[";
        for (int f = 0; f < resolution.fieldsPerFrame; ++f) fieldJson += (f ? ", " : "") + fieldStats[f].Json();
        frames.Add("field_sizes", fieldJson + "]");
        o.Add("frames", frames.str());
        std::string d = "[";
        for (size_t i = 0; i < damaged.size(); ++i)
            d += (i ? ", " : "") + JsonObject().Whole("frame", damaged[i].first).Text("problem", damaged[i].second).str();
        o.Add("damaged", d + "]");
        o.Add("damage", report.Json());
        o.Text("checked", decodes ? "layout and decode" : "layout");
        if (list) {
            std::string l = "[";
            for (size_t i = 0; i < listJson.size(); ++i) l += (i ? ", " : "") + listJson[i];
            o.Add("list", l + "]");
        }
        std::string p = "[";
        for (size_t i = 0; i < problems.size(); ++i) p += (i ? ", " : "") + JsonText(problems[i]);
        o.Add("problems", p + "]").Flag("ok", problems.empty());
        o.Add("error", "null");  // the report is whole; what is wrong is in "problems"
        printf("%s\n", o.str().c_str());
    } else {
        printf("Frames: %ld", count);
        if (!reader.frameCountWritten())
            printf(" (%s)", countNote.c_str());
        else if (reader.frameCount() != count)
            printf(" (the header says %ld)", reader.frameCount());
        if (rate.known())
            printf(" at %.3f frames/s (%d/%d), %.3f s\n", rate.value(), rate.numerator, rate.denominator,
                   count / rate.value());
        else
            printf(", no frame rate\n");
        printf("Frame sizes: %s\n", frameStats.Text().c_str());
        for (int f = 0; f < resolution.fieldsPerFrame; ++f)
            printf("Field %d sizes: %s\n", f + 1, fieldStats[f].Text().c_str());
        printf("Checked: %s\n", checked);
        if (damaged.empty()) {
            if (count && !drops && !same) printf("Frames checked: all %ld frames intact\n", count);
            if (drops || same) {
                printf("Frames checked: %ld of %ld frames intact", count - drops - same, count);
                if (drops) printf(", %ld drop frame%s", drops, drops == 1 ? "" : "s");
                if (same) printf(", %ld naming the chunk before again", same);
                printf("\n");
            }
        } else {
            printf("Frames checked: %zu of %ld frames damaged", damaged.size(), count);
            if (drops) printf(", %ld drop frame%s", drops, drops == 1 ? "" : "s");
            printf("\n");
            for (const auto& d : damaged) printf("  frame %ld: %s\n", d.first, d.second.c_str());
        }
        if (!list) {
            for (FRAME_DAMAGE kind : {FRAME_DROPPED, FRAME_SAME_CHUNK}) {
                std::vector<long> numbers;
                for (const FRAME_DAMAGE_ENTRY& e : report.damaged)
                    if (e.damage == kind) numbers.push_back(e.frame);
                if (!numbers.empty())
                    printf("%s: %s\n", kind == FRAME_DROPPED ? "Drop frames (zero-length chunks of the capture)"
                                                             : "Frames whose index entry names the chunk before again",
                           NumberRanges(numbers).c_str());
            }
        }
        if (missing.damage == FRAME_MISSING) printf("Missing: %s\n", missing.reason.c_str());
        for (const FILE_FINDING_ENTRY& f : report.findings) printf("File: %s\n", FileFindingLine(f).c_str());
    }
    fflush(stdout);
    file.printed = true;
    if (!problems.empty()) Fail("%s", problems.front().c_str());
    return 0;
}

}  // namespace
