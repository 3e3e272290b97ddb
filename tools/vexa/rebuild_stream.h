// The stream of a capture whose headers are gone, rebuilt from its frames
// (ScanForFrames): the format block from what the frames say, the frame
// rate from the video standard, every frame in file order, the sound where
// its format is given. Written as repair writes any salvaged file, checked
// against the source the same way before it goes into place.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/codec_par.h>
}

#include "tools/vexa/frame_scan.h"
#include "tools/vexa/salvage_frames.h"

struct REPAIR_OPTIONS {
    std::string path, name, output, reportPath;
    bool overwrite = false, quiet = false;
    SALVAGE_POLICY policy = SALVAGE_KEEP_READABLE;
    // --audio CODEC:RATE:CHANNELS (a PCM kind); empty when not given.
    std::string audio;
    bool noAudio = false;
    SOUND_CHOICE sound;       // --no-audio, --audio-track
    int threads = 1;          // the codec's instances that judge the frames
};

// The sound format of --audio, "pcm_s16le:48000:2", into par (allocated by
// the caller). False, with the reason, when it is not one.
bool ParseSoundFormat(const std::string& text, AVCodecParameters* par, std::string* problem);

// Writes the rebuilt stream; why: what made the file unreadable as it is.
// The exit status of repair.
int RebuildFromFrames(const REPAIR_OPTIONS& options, const SCANNED_STREAM& scan, const std::string& why);
