// vexa info's judgement: what the codec says of the format block, the check
// of every frame (its layout, and the codec's decode of its fields where it
// takes the stream), and the findings that make decode fail.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/frame_check.h"
#include "tools/vexa/catalogue.h"
#include "tools/vexa/codec_host.h"
#include "tools/vexa/damage_report.h"
#include "tools/vexa/fields.h"
#include "tools/vexa/frame_judge.h"
#include "tools/vexa/info_file.h"

// The resolution the block names and the codec's answer to the question
// decode asks it; where it takes the stream, its judges decode every frame.
struct INFO_CODEC {
    RESOLUTION_INFO resolution;
    FRAME_GEOMETRY geometry;
    std::unique_ptr<CodecLibrary> library;
    std::unique_ptr<FrameJudges> judges;  // after the library, so gone before it
    std::string answer = "ICERR_OK";
    bool decodes = false;
    FIELD_ORDER order = FIELD_ORDER_UNKNOWN;
    AVRational aspect{0, 1}, recorded{0, 1};  // the standard's sample aspect, the file's
};
INFO_CODEC AskInfoCodec(const INFO_OPTIONS& options, INFO_INPUT& input);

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
    std::string Text() const;
    std::string Json() const;
};

// Every frame read and checked; with --list (text) each frame's line is
// printed as it is checked.
struct INFO_FRAMES {
    FRAME_RATE rate;
    SIZE_STATS fieldStats[2], frameStats;
    long count = 0, whole = 0;
    std::vector<std::pair<long, std::string>> damaged;  // frame number, problem
    DAMAGE_REPORT report;
    std::vector<std::string> listJson;                  // --list --json: each frame's object
    std::vector<uint8_t> first;                         // the first frame read whole
    bool firstWhole = false;
};
INFO_FRAMES CheckInfoFrames(const INFO_OPTIONS& options, INFO_INPUT& input, INFO_CODEC& codec);

// What the file's index and headers say, and the problems that make decode
// fail, each naming the file, the first of them the command's error.
struct INFO_FINDINGS {
    FRAME_DAMAGE_ENTRY missing;
    long drops = 0, same = 0;
    std::vector<std::string> problems;
    std::string countNote;  // said where the header's frame count was never written
};
INFO_FINDINGS JudgeInfoFindings(const INFO_OPTIONS& options, INFO_INPUT& input, const INFO_CODEC& codec,
                                INFO_FRAMES& frames);
