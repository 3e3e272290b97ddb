// vexa decode before its first frame: the options as a record, the TQXn
// input opened and its first frame read, the codec set up for it, the
// output opened and the sound planned for it and for --audio-out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/vexa/arguments.h"
#include "tools/vexa/codec_host.h"
#include "tools/vexa/fields.h"
#include "host/frame_check.h"
#include "host/stream_probe.h"
#include "tools/vexa/input.h"
#include "tools/vexa/output.h"
#include "tools/vexa/sound.h"

// The command line of one decode.
struct DECODE_OPTIONS {
    std::string input;
    std::string output;
    std::string audioOut;             // --audio-out; empty: none
    std::string report;               // --report; empty: none
    std::string progress;             // --progress
    long start = 0;                   // --start
    long frameLimit = -1;             // -1: every frame
    std::string onError;              // repeat, skip or stop
    bool quiet = false, overwrite = false, noPartial = false, verbose = false;
    int threads = 1;
    VIDEO_OUTPUT_OPTIONS video;
    SOUND_CHOICE sound;
};
// Checks the command line and every combination of its options; fails with
// exit status 2 on a wrong one. Nothing is opened.
DECODE_OPTIONS ParseDecodeOptions(const Arguments& args);
// Checks every file the run would write against the input and each other;
// nothing is opened for writing before this.
void CheckDecodeTargets(const DECODE_OPTIONS& options);

// The TQXn file, its block read, and its first frame read already: it
// shows whether the block names the standard its frames are made for.
struct DECODE_INPUT {
    std::unique_ptr<TqxnSource> reader;
    std::string name;                 // the input as messages name it
    STREAM_FORMAT stream;
    RESOLUTION_INFO resolution;
    TQXN_FRAME firstFrame;
    std::vector<PacketPtr> firstSound;
    bool haveFirst = false;
    FRAME_GEOMETRY geometry;
};
DECODE_INPUT OpenDecodeInput(const DECODE_OPTIONS& options);

// The codec set up to decompress the stream, the picture it makes and the
// output's frame rate.
struct DECODE_CODEC {
    std::unique_ptr<CodecLibrary> library;
    std::unique_ptr<CodecInstance> codec;  // the first of the frame stage's instances
    int width = 0, height = 0;
    uint32_t stride = 0;
    FRAME_RATE rate;
};
DECODE_CODEC OpenDecodeCodec(const DECODE_OPTIONS& options, const DECODE_INPUT& input);

// The output FFmpeg writes, with the sound in it or beside it
// (--audio-out); `samples`: the codec hands its 4:2:2 samples over as they
// are, with no RGB between.
struct DECODE_OUTPUT {
    std::unique_ptr<VideoOutput> writer;
    bool samples = false;
    std::unique_ptr<SoundTrack> track, apart;  // in the output, in --audio-out
    std::unique_ptr<SoundOutput> soundFile;
};
DECODE_OUTPUT OpenDecodeOutput(const DECODE_OPTIONS& options, const DECODE_INPUT& input, DECODE_CODEC& codec);
// The sound tracks planned for both files, then both files started.
void PlanDecodeSound(const DECODE_OPTIONS& options, const DECODE_INPUT& input, const DECODE_CODEC& codec,
                     DECODE_OUTPUT& output);
