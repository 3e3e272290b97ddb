// One stream decompressed for a player: the codec instance opened for it,
// the negotiation with the stream's block, each frame into the codec's
// picture (the fields' own 4:2:2 samples top-down, or 24-bit bottom-up
// RGB), and that picture's lines handed on top-down.
// Each stream has an instance of its own, which decodes with its own
// stream's resolution whatever the other streams of the process do, so
// streams of every kind play side by side on any threads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/host_codec.h"
#include "host/stream_probe.h"

struct STREAM_DECODER {
    VEXA_DRIVER_PROC proc = nullptr;
    DWORD_PTR id = 0;              // the codec instance, 0 when none is open
    PROBED_STREAM stream{};
    FORMAT_BLOCK format, scratch;  // the stream's block, and the copy each frame takes
    BITMAPINFOHEADER output{};     // the picture the codec writes
    std::vector<uint8_t> bitmap;   // the picture of the frame decoded last
    // True when the codec writes the fields' samples (output.biCompression
    // UYVY or YUY2, top-down); false for 24-bit bottom-up RGB.
    bool samples = false;
};

// DRV_LOAD and DRV_ENABLE, once in the process: a player's plugin keeps the
// codec it links loaded for as long as the process runs.
void LoadCodecForProcess(VEXA_DRIVER_PROC proc);

// Opens an instance for the stream and begins decompressing it; the
// codec's picture must be the stream's. With samples (HOST_FOURCC_UYVY or
// HOST_FOURCC_YUY2) the fields' own 4:2:2 samples are asked for first, and
// 24-bit RGB only when the codec does not offer them for this stream. False,
// with the reason in problem and nothing left open, when the codec refuses.
bool StartStreamDecoder(VEXA_DRIVER_PROC proc, const PROBED_STREAM& stream, STREAM_DECODER* decoder,
                        std::string* problem, DWORD samples = BI_RGB);

// One frame of the stream (length bytes, as its chunk holds it) into
// decoder->bitmap: the codec's ICERR_* answer, and with verdict what the
// codec found inside the frame's fields.
LRESULT DecodeStreamFrame(STREAM_DECODER* decoder, const uint8_t* frame, size_t length,
                          VEXA_FRAME_VERDICT* verdict = nullptr);

// Ends the decompression and closes the instance, when one is open.
void StopStreamDecoder(STREAM_DECODER* decoder);

// The lines of a bottom-up 24-bit bitmap (width x height) into a top-down
// picture of `lines` lines `pitch` bytes apart: as many lines and bytes of
// each as both have, each sample through table when one is given (the
// expansion to the full range).
void CopyRowsTopDown(const uint8_t* bitmap, int width, int height, uint8_t* to, size_t pitch, int lines,
                     const uint8_t* table = nullptr);

// The lines of a top-down UYVY picture (width x height, width even) into
// the three planes of a planar 4:2:2 picture (Y at full width, Cb and Cr at
// half), each plane's lines `pitches` bytes apart: as many lines and
// samples as both have.
void SplitUyvyLines(const uint8_t* uyvy, int width, int height, uint8_t* const planes[3], const size_t pitches[3],
                    int lines);

// Whether the stream's colour samples sit on the first pixel of each pair
// (the "1:1" rows take the pair's colour from its first pixel) rather than
// between the two (a JPEG field's colour is the pair's average).
bool StreamChromaCosited(const PROBED_STREAM& stream);
