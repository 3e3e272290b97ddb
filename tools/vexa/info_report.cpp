// vexa info's report: the text a reader reads, or one JSON object whatever
// happens.
#include "tools/vexa/info_report.h"

#include <stdio.h>
#include <string.h>

#include "tools/vexa/commands.h"
#include "tools/vexa/json.h"

namespace {

// Reads one 32-bit word in the host's byte order, by memcpy because the offset may not be aligned.
// A block too short for it gives 0, so a missing word and a stored 0 look the same to the callers.
uint32_t Word(const FORMAT_BLOCK& b, size_t offset) {
    uint32_t v = 0;
    if (offset + 4 <= b.size()) memcpy(&v, b.data() + offset, 4);
    return v;
}

// Names of seven consecutive 32-bit words that follow the 40-byte BITMAPINFOHEADER, so entry i
// lies at offset 40 + 4 * i. The order has to follow the block's layout, and kMeaning below runs
// parallel to it. The JSON report uses the same names as keys.
const char* const kExtension[] = {"biExtDataOffset",  "JPEGSize",          "JPEGProcess",     "JPEGColorSpaceID",
                                  "JPEGBitsPerSample", "JPEGHSubSampling", "JPEGVSubSampling"};

void PrintFormatBlock(const FORMAT_BLOCK& block, const STREAM_FORMAT& stream) {
    BITMAPINFOHEADER h;
    // Copies 40 bytes unconditionally, so callers must pass a block that holds at least a whole
    // BITMAPINFOHEADER.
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
        // A meaning is printed only beside the value it explains: JPEGProcess (i = 2) gets
        // "(baseline)" at 0, JPEGColorSpaceID (i = 3, offset 52) gets "(YCbCr)" at 2. Another
        // value in either is printed bare.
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
    // "size" is the block's actual length, "biSize" what the header claims for itself; both are
    // kept, since they can differ.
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
        // j runs on to the last number of the run that starts at i. This needs ascending input; a
        // repeated number ends the run and is written again.
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        text += (text.empty() ? "" : ", ") + std::to_string(numbers[i]);
        // A run of two is written as two numbers, a longer one as a range: 4, 5, 9 gives "4, 5,
        // 9", while 7, 8, 9 gives "7 to 9".
        if (j > i) text += (j == i + 1 ? ", " : " to ") + std::to_string(numbers[j]);
        i = j + 1;
    }
    return text;
}

// A ratio with a zero or negative term counts as not set, so the 0:1 that INFO_CODEC starts with
// reads "none".
std::string RatioText(AVRational r) { return r.num > 0 && r.den > 0 ? std::to_string(r.num) + ":" + std::to_string(r.den) : "none"; }

std::string StreamsJson(const std::vector<STREAM_SUMMARY>& streams) {
    std::string s = "[";
    for (size_t i = 0; i < streams.size(); ++i) {
        JsonObject e;
        e.Whole("index", streams[i].index).Text("kind", streams[i].kind).Text("codec", streams[i].codec);
        e.Text("details", streams[i].details);
        if (streams[i].kind == "audio") e.Whole("sample_rate", streams[i].sampleRate).Whole("channels", streams[i].channels);
        // A negative duration means unknown and becomes null, not a number; Add takes the text as
        // finished JSON, without quoting it.
        e.Add("seconds", streams[i].seconds >= 0 ? std::to_string(streams[i].seconds) : "null");
        s += (i ? ", " : "") + e.str();
    }
    return s + "]";
}

}  // namespace

// Gathers what it can by opening the file again itself, because the error may have come before any
// INFO_INPUT existed. An open that fails is no further error: container stays null and streams an
// empty array.
std::string ErrorJson(const INFO_FILE& file, const VexaError& error,
                      const std::vector<std::pair<std::string, std::string>>& more) {
    const std::string& path = file.path;
    std::string container = "null", streams = "[]";
    AVFormatContext* format = nullptr;
    if (!path.empty() && !IsStandardStream(path) &&
        avformat_open_input(&format, InputUrl(path).c_str(), nullptr, nullptr) >= 0) {
        // Finding the streams may fail after the container was recognized; then the container is
        // still named and streams stays empty.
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
    // The sections PrintInfoJson fills, here null, so a reader of the JSON finds the same keys
    // after a failure. A section renamed there has to be renamed here too.
    for (const char* key : {"format_block", "codec", "resolution", "frames", "damaged", "damage"}) o.Add(key, "null");
    // Values in more go in unquoted, so the caller must pass finished JSON, as PrintLostHeaders
    // does with its "rebuild" object.
    for (const auto& m : more) o.Add(m.first.c_str(), m.second);
    // The message stands twice, as the one entry of "problems" and as "error"; in PrintInfoJson
    // "error" is null even when there are problems, so "ok" is the key to test in both.
    o.Add("problems", JsonArray({JsonText(error.what())})).Flag("ok", false).Text("error", error.what());
    return o.str();
}

void PrintLostHeaders(const INFO_OPTIONS& options, const INFO_FILE& file, const VexaError& named,
                      const FILE_FINDING_ENTRY& missing, const std::string& found) {
    // Only the JSON carries the error itself, since it has to be one whole object; the text stops
    // at what was found, and OpenInfoInput throws the error after this returns.
    if (options.json) {
        const std::string finding = JsonObject()
                                        .Text("kind", FileFindingName(missing.finding))
                                        .Text("text", FileFindingText(missing.finding))
                                        .Text("detail", missing.detail)
                                        .str();
        printf("%s\n", ErrorJson(file, named,
                                 {{"rebuild", JsonObject().Text("found", found).Add("findings", "[" + finding + "]").str()}})
                           .c_str());
    } else {
        printf("File: %s (%lld bytes)\n", options.name.c_str(), file.size);
        if (!file.checksum.empty()) printf("Checksum (%s): %s\n", file.algorithm.c_str(), file.checksum.c_str());
        printf("File: %s\n", FileFindingLine(missing).c_str());
        printf("Found: %s\n", found.c_str());
    }
}

void PrintInfoHeader(const INFO_OPTIONS& options, const INFO_FILE& file, const INFO_INPUT& input) {
    const TqxnSource& reader = *input.source;
    printf("File: %s (%s, %lld bytes)\n", options.name.c_str(), reader.containerName().c_str(), file.size);
    if (!file.checksum.empty()) printf("Checksum (%s): %s\n", file.algorithm.c_str(), file.checksum.c_str());
    printf("Streams:\n");
    for (const STREAM_SUMMARY& s : input.streams) {
        printf("  %d: %s %s", s.index, s.kind.c_str(), s.codec.c_str());
        if (!s.details.empty()) printf(", %s", s.details.c_str());
        if (s.seconds >= 0) printf(", %.3f s", s.seconds);
        printf("\n");
    }
    PrintFormatBlock(reader.format(), input.stream);
}

void PrintInfoCodec(const INFO_INPUT& input, const INFO_CODEC& codec) {
    const STREAM_FORMAT& stream = input.stream;
    const RESOLUTION_INFO& resolution = codec.resolution;
    const FRAME_GEOMETRY& geometry = codec.geometry;
    // The string "ICERR_OK" itself is the sign of acceptance, and INFO_CODEC starts out with it,
    // so a refusal has to overwrite answer. PrintInfoJson tests the same string.
    printf("Codec: %s\n", codec.answer == "ICERR_OK" ? "takes the stream (ICM_DECOMPRESS_QUERY: ICERR_OK)"
                                                     : codec.answer.c_str());
    printf("Resolution: %s, code 0x%02X, %s, picture %d x %d, %d field%s per frame", resolution.name.c_str(),
           resolution.code, StandardName(resolution.standard), stream.width, stream.height,
           resolution.fieldsPerFrame, resolution.fieldsPerFrame > 1 ? "s" : "");
    printf(" of %d x %d (%d blank lines each), %s%s\n", geometry.width, geometry.codedLines, resolution.blankLines,
           resolution.uncompressed ? "uncompressed 4:2:2" : "JPEG 4:2:2",
           resolution.legacy ? ", a legacy resolution" : "");
    printf("Fields: %s; sample aspect %s (ITU-R BT.601), recorded in the file: %s\n", FieldOrderName(codec.order),
           RatioText(codec.aspect).c_str(), RatioText(codec.recorded).c_str());
    // Both conditions are needed: with choice at 0 or below, a differing name is passed over in
    // silence.
    if (resolution.choice > 0 && stream.name != resolution.name)
        printf("Note: the block names \"%s\", its code and standard \"%s\".\n", stream.name.c_str(),
               resolution.name.c_str());
}

void PrintInfoJson(const INFO_OPTIONS& options, const INFO_FILE& file, const INFO_INPUT& input,
                   const INFO_CODEC& codec, const INFO_FRAMES& frameCheck, const INFO_FINDINGS& findings) {
    const TqxnSource& reader = *input.source;
    const STREAM_FORMAT& stream = input.stream;
    const RESOLUTION_INFO& resolution = codec.resolution;
    const FRAME_GEOMETRY& geometry = codec.geometry;
    const long count = frameCheck.count;
    const FRAME_RATE& rate = frameCheck.rate;
    const auto& damaged = frameCheck.damaged;
    const std::vector<std::string>& problems = findings.problems;
    // The report is built whole in memory and printed by one call at the end, so an exception on
    // the way leaves no half-written object on the output.
    JsonObject o;
    o.Text("file", options.name).Text("container", reader.containerName()).Whole("size", file.size);
    if (!file.checksum.empty())
        o.Add("checksum", JsonObject().Text("algorithm", file.algorithm).Text("value", file.checksum).str());
    o.Add("streams", StreamsJson(input.streams));
    o.Add("format_block", FormatBlockJson(reader.format(), stream));
    o.Add("codec", JsonObject().Flag("accepts", codec.answer == "ICERR_OK").Text("answer", codec.answer).str());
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
                            .Text("field_order", FieldOrderName(codec.order))
                            .Text("sample_aspect", RatioText(codec.aspect))
                            .Text("recorded_sample_aspect", RatioText(codec.recorded))
                            .str());
    JsonObject frames;
    frames.Whole("count", count).Whole("drop_frames", findings.drops).Whole("same_chunk", findings.same).Add("header_count", reader.frameCount() >= 0 ? std::to_string(reader.frameCount()) : "null")
        .Flag("header_count_written", reader.frameCountWritten());
    if (!reader.frameCountWritten()) frames.Text("header_count_note", findings.countNote);
    // A known rate is also what makes the division valid: 300 frames at 30000/1001 come to 300 /
    // 29.97 = 10.01 seconds. Without a rate the three keys are absent rather than null.
    if (rate.known())
        frames.Text("rate", std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator))
            .Number("frames_per_second", rate.value())
            .Number("seconds", count / rate.value());
    frames.Add("frame_sizes", frameCheck.frameStats.Json());
    std::string fieldJson = "[";
    // fieldStats has two entries, so fieldsPerFrame must not go above 2.
    for (int f = 0; f < resolution.fieldsPerFrame; ++f) fieldJson += (f ? ", " : "") + frameCheck.fieldStats[f].Json();
    frames.Add("field_sizes", fieldJson + "]");
    o.Add("frames", frames.str());
    std::string d = "[";
    for (size_t i = 0; i < damaged.size(); ++i)
        d += (i ? ", " : "") + JsonObject().Whole("frame", damaged[i].first).Text("problem", damaged[i].second).str();
    o.Add("damaged", d + "]");
    o.Add("damage", frameCheck.report.Json());
    // A frame not listed as damaged means less when the codec did not decode: only its layout was
    // looked at. This key tells the reader which check stands behind "damaged".
    o.Text("checked", codec.decodes ? "layout and decode" : "layout");
    if (options.list) {
        std::string l = "[";
        for (size_t i = 0; i < frameCheck.listJson.size(); ++i) l += (i ? ", " : "") + frameCheck.listJson[i];
        o.Add("list", l + "]");
    }
    std::string p = "[";
    for (size_t i = 0; i < problems.size(); ++i) p += (i ? ", " : "") + JsonText(problems[i]);
    // "ok" follows from problems alone: the list of damaged frames does not change it by itself.
    o.Add("problems", p + "]").Flag("ok", problems.empty());
    o.Add("error", "null");  // the report is whole; what is wrong is in "problems"
    printf("%s\n", o.str().c_str());
}

void PrintInfoText(const INFO_OPTIONS& options, const INFO_INPUT& input, const INFO_CODEC& codec,
                   const INFO_FRAMES& frames, const INFO_FINDINGS& findings) {
    const TqxnSource& reader = *input.source;
    const RESOLUTION_INFO& resolution = codec.resolution;
    const long count = frames.count, drops = findings.drops, same = findings.same;
    const FRAME_RATE& rate = frames.rate;
    const auto& damaged = frames.damaged;
    const DAMAGE_REPORT& report = frames.report;
    const char* checked = codec.decodes ? "the layout of every frame and the codec's decode of its fields"
                                        : "the layout of every frame only (the codec does not take the stream)";
    printf("Frames: %ld", count);
    // Three cases: a count never written gets the note, a written one that differs is quoted, and
    // one that agrees adds nothing.
    if (!reader.frameCountWritten())
        printf(" (%s)", findings.countNote.c_str());
    else if (reader.frameCount() != count)
        printf(" (the header says %ld)", reader.frameCount());
    if (rate.known())
        printf(" at %.3f frames/s (%d/%d), %.3f s\n", rate.value(), rate.numerator, rate.denominator,
               count / rate.value());
    else
        printf(", no frame rate\n");
    printf("Frame sizes: %s\n", frames.frameStats.Text().c_str());
    for (int f = 0; f < resolution.fieldsPerFrame; ++f)
        printf("Field %d sizes: %s\n", f + 1, frames.fieldStats[f].Text().c_str());
    printf("Checked: %s\n", checked);
    if (damaged.empty()) {
        // count is tested so that an empty stream does not claim all 0 frames intact.
        if (count && !drops && !same) printf("Frames checked: all %ld frames intact\n", count);
        if (drops || same) {
            // Drop frames and repeated chunks are not listed as damaged here, but they are not
            // counted as intact either: 100 frames with 3 drops and 2 repeats print 95 of 100.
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
    // With --list each frame already had its own line, so the summary by kind would only repeat
    // it.
    if (!options.list) {
        for (FRAME_DAMAGE kind : {FRAME_DROPPED, FRAME_SAME_CHUNK}) {
            // Collected in the order of report.damaged, which NumberRanges needs to be ascending
            // by frame.
            std::vector<long> numbers;
            for (const FRAME_DAMAGE_ENTRY& e : report.damaged)
                if (e.damage == kind) numbers.push_back(e.frame);
            if (!numbers.empty())
                printf("%s: %s\n", kind == FRAME_DROPPED ? "Drop frames (zero-length chunks of the capture)"
                                                         : "Frames whose index entry names the chunk before again",
                       NumberRanges(numbers).c_str());
        }
    }
    // The missing entry exists in every INFO_FINDINGS; its damage kind tells whether there is
    // something to report.
    if (findings.missing.damage == FRAME_MISSING) printf("Missing: %s\n", findings.missing.reason.c_str());
    for (const FILE_FINDING_ENTRY& f : report.findings) printf("File: %s\n", FileFindingLine(f).c_str());
}
