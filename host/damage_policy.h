// The one damage policy of every host: what a frame of the timeline becomes
// on the screen or in a written file. A host asks for each frame in turn
// and turns the answer into its own call (a written picture,
// gst_video_decoder_finish_frame, decoder_QueueVideo); no host keeps repeat,
// hold or drop bookkeeping of its own, so every host shows and names the
// same damage the same way.
#pragma once

#include <vector>

#include "host/frame_check.h"

// What to do with damage that is a fault (a frame that cannot be read,
// fails the layout check, or that the codec refuses): vexa's --on-error.
// Players repeat.
enum DAMAGE_CHOICE {
    DAMAGE_REPEAT,    // the picture before it again (the default)
    DAMAGE_LEAVE_OUT, // not shown; the frames after it keep their times
    DAMAGE_STOP,      // the run ends before it
};

// The answer for one frame.
enum FRAME_SHOWING {
    SHOW_PICTURE,     // decode it and show its picture (a whole frame; the
                      // players show a frame whose coded data the decoder
                      // found corrupt as decoded too, and name it)
    SHOW_LAST_AGAIN,  // the last picture shown, again in this frame's place
    HOLD_FOR_FIRST,   // no picture shown yet: the frame waits, and the first
                      // picture shown takes its place too
    LEAVE_OUT,        // nothing in its place
    STOP_HERE,        // the run ends: neither this frame nor any after it
};

// One stream's state: whether a picture has been shown, and the frames
// waiting for the first one.
struct DAMAGE_POLICY {
    DAMAGE_CHOICE choice = DAMAGE_REPEAT;
    bool havePicture = false;
    std::vector<long> held;
};

struct FRAME_ANSWER {
    FRAME_SHOWING showing = SHOW_PICTURE;
    FRAME_ACTION action = ACTION_NONE;  // for the frame's damage line
    bool named = false;                 // the host says the frame's line
};

// The answer for frame `number` of the timeline: whole (damage null), or of
// that kind of damage. A drop frame and an entry naming the chunk before it
// again are what the capture meant, the frame before it again whatever the
// choice; only the drop frame is named one by one (the chunk named again
// may come thousands of times and is counted). A frame answered
// HOLD_FOR_FIRST is kept in policy->held.
FRAME_ANSWER AnswerFrame(DAMAGE_POLICY* policy, long number, const FRAME_DAMAGE* damage);

// A picture was shown for a frame: the frames held for it, in order, each
// to be shown with it in its own place (cleared from the policy).
std::vector<long> PictureShown(DAMAGE_POLICY* policy);

// A seek or a flush: the picture before the next frame is not the last one
// shown, and nothing held before it waits for what comes after.
void ForgetPictures(DAMAGE_POLICY* policy);

// The end of the stream: the frames still held never got a picture; they
// are left out (named so), and cleared from the policy.
std::vector<long> EndOfStream(DAMAGE_POLICY* policy);
