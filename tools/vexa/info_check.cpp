// vexa info's judgement: the question decode asks the codec, the check of
// every frame, and the findings of the file.
#include "tools/vexa/info_check.h"

#include <stdio.h>

#include "tools/vexa/commands.h"
#include "tools/vexa/json.h"

std::string SIZE_STATS::Text() const {
    if (!count) return "none";
    char t[96];
    snprintf(t, sizeof t, "%u to %u bytes, %.0f on average", (unsigned)minimum, (unsigned)maximum, sum / count);
    return t;
}

std::string SIZE_STATS::Json() const {
    if (!count) return "null";
    char t[128];
    snprintf(t, sizeof t, "{\"min\": %u, \"max\": %u, \"average\": %.1f}", (unsigned)minimum, (unsigned)maximum,
             sum / count);
    return t;
}

INFO_CODEC AskInfoCodec(const INFO_OPTIONS& options, INFO_INPUT& input) {
    TqxnSource& reader = *input.source;
    const STREAM_FORMAT& stream = input.stream;
    INFO_CODEC c;
    c.resolution = StreamResolution(options.name, reader.format(), stream);
    c.geometry = StreamGeometry(c.resolution, stream.width, stream.height);
    // The question decode asks the codec; where it takes the stream, every
    // frame is decoded too, for the codec's verdict on its fields.
    c.library.reset(new CodecLibrary);
    c.judges.reset(new FrameJudges(*c.library, reader.format(), c.geometry, ThreadsOption(*options.args), options.name));
    if (!c.judges->decodes()) c.answer = c.judges->refusal();
    c.decodes = c.judges->decodes();
    c.order = ResolutionFieldOrder(c.resolution);
    c.aspect = StandardSampleAspect(c.resolution.standard);
    c.recorded = reader.sampleAspect();
    return c;
}

namespace {

// One frame checked into the record: its layout (or the codec's verdict on
// it), its sizes, its damage, and its line of --list.
void CheckInfoFrame(const INFO_OPTIONS& options, const INFO_CODEC& codec, JUDGED_FRAME& item, INFO_FRAMES& r) {
    const bool json = options.json, list = options.list, decodes = codec.decodes;
    const FRAME_GEOMETRY& geometry = codec.geometry;
    DAMAGE_REPORT& report = r.report;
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
    if (!frame.damaged && !r.firstWhole) {
        r.first = frame.data;
        r.firstWhole = true;
    }
    r.whole += layout.intact;
    const bool drop = frame.damaged && ShowsFrameBefore(frame.damage);
    if (!drop) r.frameStats.Add((uint32_t)frame.data.size());
    for (int f = 0; f < layout.fieldsFound; ++f) r.fieldStats[f].Add(layout.fieldSize[f]);
    if (!layout.intact && !drop) r.damaged.emplace_back(r.count, layout.problem);
    const char* state = layout.intact ? "intact" : drop ? FrameDamageText(frame.damage) : nullptr;
    if (list && !json) {
        printf("  %6ld  %8zu bytes", r.count, frame.data.size());
        for (int f = 0; f < layout.fieldsFound; ++f) printf("  field %d: %u", f + 1, (unsigned)layout.fieldSize[f]);
        printf("  %s\n", state ? state : ("DAMAGED: " + layout.problem).c_str());
    } else if (list) {
        std::string fields = "[";
        for (int f = 0; f < layout.fieldsFound; ++f)
            fields += (f ? ", " : "") + std::to_string(layout.fieldSize[f]);
        r.listJson.push_back(JsonObject()
                                 .Whole("frame", r.count)
                                 .Whole("length", (long long)frame.data.size())
                                 .Add("fields", fields + "]")
                                 .Text("state", state ? state : layout.problem)
                                 .str());
    }
    ++r.count;
}

}  // namespace

INFO_FRAMES CheckInfoFrames(const INFO_OPTIONS& options, INFO_INPUT& input, INFO_CODEC& codec) {
    TqxnSource& reader = *input.source;
    INFO_FRAMES r;
    r.rate = reader.frameRate();
    if (options.list && !options.json) printf("Frame list (number, length, field sizes, state):\n");
    r.report.file = options.name;
    JudgeTimeline(reader, *codec.judges, false, [] { return false; },
                  [&](JUDGED_FRAME& item) { CheckInfoFrame(options, codec, item, r); });
    return r;
}

INFO_FINDINGS JudgeInfoFindings(const INFO_OPTIONS& options, INFO_INPUT& input, const INFO_CODEC& codec,
                                INFO_FRAMES& frames) {
    TqxnSource& reader = *input.source;
    const std::string& name = options.name;
    const long count = frames.count;
    DAMAGE_REPORT& report = frames.report;
    INFO_FINDINGS r;
    std::vector<std::string>& problems = r.problems;
    if (!codec.decodes) problems.push_back(codec.answer);
    report.frames = count;
    report.findings = reader.Findings();
    if (reader.MissingFrames(&r.missing)) report.damaged.push_back(r.missing);
    if (count > 0 && frames.whole == 0)
        report.findings.push_back({FILE_NO_WHOLE_FRAME, std::to_string(count) + " frames, none whole"});
    r.drops = report.Count(FRAME_DROPPED);
    r.same = report.Count(FRAME_SAME_CHUNK);
    // What cannot be right about the block, judged by the first frame read.
    std::string forged = ForgedBlockProblem(name, input.stream, codec.resolution, frames.firstWhole ? &frames.first : nullptr);
    if (!forged.empty()) problems.insert(problems.begin() + (codec.answer == "ICERR_OK" ? 0 : 1), forged);
    if (count == 0) problems.push_back(name + ": holds no frames");
    if (!frames.damaged.empty()) {
        char text[160];
        snprintf(text, sizeof text, "%s: %zu of %ld frames damaged", name.c_str(), frames.damaged.size(), count);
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
    r.countNote =
        "the header's frame count was never written (" + std::to_string(reader.frameCount() < 0 ? 0 : reader.frameCount()) +
        ")" + (cut ? "" : reader.indexed() ? "; the index names every frame, so nothing is cut" : "");
    return r;
}
