// The codec's dialogs seen from vexa: scripted front ends that read the
// report lines or set the video-level option as a user would, and a terminal
// front end for "vexa configure" and "vexa about".
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "tools/vexa/codec_host.h"

// Ids of the configuration dialog's controls that vexa works.
#define CONFIG_CONTROL_CLOSE 1
#define CONFIG_CONTROL_MESSAGES 1026
#define CONFIG_CONTROL_VIDEO_LEVELS 1030

// True when the library can show its dialogs to a front end.
bool HasDialogs(const CodecLibrary& library);

// The codec's report lines, newest first, as the configuration dialog's list
// shows them; the dialog is left with Escape. Throws when the library has
// no dialogs.
std::vector<std::string> ReadCodecMessages(const CodecInstance& codec);

// The state of the check box "Source has ITU-R 601 video levels", read
// without changing anything (the dialog is left with Escape).
bool ReadSourceHasVideoLevels(const CodecInstance& codec);

// Sets the check box "Source has ITU-R 601 video levels" of the
// configuration dialog and closes it with Close, which saves the settings.
// Returns the state the box had before.
bool SetSourceHasVideoLevels(const CodecInstance& codec, bool hasVideoLevels);

// Shows a dialog (ICM_CONFIGURE or ICM_ABOUT) on the terminal and reads the
// user's actions from input; output gets the dialog's text.
void RunTerminalDialog(const CodecInstance& codec, UINT message, FILE* input, FILE* output);
