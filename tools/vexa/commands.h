// The commands of vexa. Each takes the words after its name and returns the
// exit code; errors are thrown as VexaError.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "tools/vexa/arguments.h"
#include "tools/vexa/av_common.h"
#include "tools/vexa/catalogue.h"
#include "tools/vexa/codec_host.h"
#include "host/frame_check.h"

int RunEncode(int argc, char** argv);
int RunDecode(int argc, char** argv);
int RunInfo(int argc, char** argv);
int RunRepair(int argc, char** argv);
int RunConfigure(int argc, char** argv);
int RunAbout(int argc, char** argv);
int RunDemo(int argc, char** argv);
int RunVerify(int argc, char** argv);

// Shared by the commands.

// The standard a frame rate belongs to: 1 for NTSC (29.97 or 30 frames/s,
// within 1 %), 2 for PAL (25 within 1 %), 0 for neither.
int StandardOfRate(FRAME_RATE rate);
// The rate of a standard: 30000/1001 for NTSC, 25 for PAL.
FRAME_RATE DefaultFrameRate(int standard);

// The resolution named by --resolution, with --standard, or for a short name
// without it the standard of inputRate; checked before anything is done.
// False when no resolution was asked for.
bool ResolutionOption(const Arguments& args, FRAME_RATE inputRate, RESOLUTION_INFO* resolution);

// Sets what the options ask for in the codec's settings: the video-level
// check box through the configuration dialog, then the resolution through
// ICM_SETSTATE, as a host would.
void ApplyCompressionOptions(const CodecInstance& codec, const Arguments& args, const RESOLUTION_INFO* resolution);
// Whether a freshly loaded codec has what the options asked for, that is
// whether its settings store kept them.
bool CompressionOptionsKept(const CodecInstance& codec, const Arguments& args, const RESOLUTION_INFO* resolution);
// Whether any option changes the codec's settings.
bool ChangesSettings(const Arguments& args);

// What cannot be right about a stream's format block, judged by its
// resolution and its first frame: a standard its frames are not made for, a
// picture size not the resolution's. The line names the file; empty when
// nothing is wrong.
std::string ForgedBlockProblem(const std::string& name, const STREAM_FORMAT& stream, const RESOLUTION_INFO& resolution,
                               const std::vector<uint8_t>* firstFrame);

// The resolution a TQXn stream's format block names; fails with a line
// naming the file for a block of another kind or a code not in the
// catalogue.
RESOLUTION_INFO StreamResolution(const std::string& name, const FORMAT_BLOCK& block, const STREAM_FORMAT& stream);

// Why the codec refuses a stream format (ICM_DECOMPRESS_QUERY): the field of
// the block and its value, or empty when the block looks right.
std::string DescribeRefusedFormat(const FORMAT_BLOCK& block);

// --verbose: the codec's newest report of the title, and the share of the
// wall time the codec spent.
void PrintTimingReport(const CodecInstance& codec, const char* title, double wallSeconds, FILE* out);

// Mean squared error and PSNR of two pictures of the same size.
double PictureSquaredError(const uint8_t* a, const uint8_t* b, int width, int height, uint32_t stride);
double PsnrFromMse(double mse);

std::string ByteCount(double bytes);

// The options every converting command has.
// -y/--overwrite and -n/--no-overwrite: whether an existing output may be
// replaced.
bool OverwriteOption(const Arguments& args);
// --threads N, or the default.
int ThreadsOption(const Arguments& args);
