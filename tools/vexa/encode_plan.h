// vexa encode before its first frame: the options as a record, the input
// opened, the codec set up with the resolution it will make, the rate of
// the file and the plan of the fields.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/vexa/arguments.h"
#include "tools/vexa/catalogue.h"
#include "tools/vexa/codec_host.h"
#include "tools/vexa/fields.h"
#include "tools/vexa/input.h"
#include "tools/vexa/rate_filters.h"

// The command line of one encode.
struct ENCODE_OPTIONS {
    const Arguments* args = nullptr;  // for the codec's settings options, which demo shares
    std::string output;
    std::string input;                // empty: the built-in test signal
    std::string inputName;            // "the test signal", or the input as messages name it
    long frameLimit = -1;             // -1: every frame
    bool quiet = false, overwrite = false, noPartial = false, verbose = false, forceRate = false;
    int threads = 1;
    FIELD_ORDER toldOrder = FIELD_ORDER_UNKNOWN;  // --field-order
    bool audioCopy = false;           // --audio copy
    SOUND_CHOICE sound;
    RATE_CHANGE change = RATE_CHANGE_NONE;  // --pulldown, --interlace
    std::string progress;             // --progress

    bool testSignal() const { return input.empty(); }
};
// Checks the command line and every combination of its options; fails with
// exit status 2 on a wrong one. Nothing is opened.
ENCODE_OPTIONS ParseEncodeOptions(const Arguments& args);

// The input, and its rate as the file will get it (after --pulldown or
// --interlace); checked against the standards.
struct ENCODE_INPUT {
    std::unique_ptr<MediaSource> source;  // none for the test signal
    FRAME_RATE rate;
};
ENCODE_INPUT OpenEncodeInput(const ENCODE_OPTIONS& options);

// The codec with the options in its settings, the format it makes of the
// input and the resolution behind it.
struct ENCODE_CODEC {
    std::unique_ptr<CodecLibrary> library;
    std::unique_ptr<CodecInstance> codec;  // the first of the frame stage's instances
    BITMAPINFOHEADER input{};              // the pictures the codec is handed
    FORMAT_BLOCK block;
    int width = 0, height = 0;
    RESOLUTION_INFO resolution;
    bool videoLevels = true;               // the codec takes pictures at video levels
};
ENCODE_CODEC OpenEncodeCodec(const ENCODE_OPTIONS& options, const ENCODE_INPUT& input);

// The file's frame rate: the input's where it is the standard's, the
// standard's where it is close (frames repeated or dropped), the input's
// with --force-rate; what was taken is said.
FRAME_RATE PlanEncodeRate(const ENCODE_OPTIONS& options, const ENCODE_INPUT& input, const RESOLUTION_INFO& resolution);

// The pictures as the frame stage reads them: through the rate filters,
// the first one read already (it tells the field order where the stream
// does not), with the sound read on the way, and the plan of the fields.
struct ENCODE_PICTURES {
    std::unique_ptr<RateFilter> filter;  // none for the test signal
    FramePtr first;
    std::vector<PacketPtr> sound;
    FIELD_PLAN plan;
    int firstFieldParity = 0;            // the test signal's field drawn first
};
ENCODE_PICTURES PlanEncodePictures(const ENCODE_OPTIONS& options, ENCODE_INPUT& input, const RESOLUTION_INFO& resolution);
