// Compression: negotiation and the frame compressor.
#pragma once

#include <stdint.h>

#include <atomic>

#include "driver/instance.h"

// Length of the last JPEG field this process wrote; every JPEG field carries
// the value it found here (the length of the field before it), then leaves
// its own. Shared by all instances.
extern std::atomic<uint32_t> g_LastFieldSize;

LRESULT QueryCompress(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT GetCompressFormat(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output);
LRESULT GetCompressSize(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT BeginCompress(CODEC_INSTANCE* instance, const BITMAPINFOHEADER* input,
                      const BITMAPINFOHEADER* output);
LRESULT CompressFrame(CODEC_INSTANCE* instance, ICCOMPRESS* request, DWORD size);
LRESULT EndCompress(CODEC_INSTANCE* instance);

// Turns the request's input picture into one compressed frame in its output
// buffer. Never throws.
LRESULT EncodeFrame(CODEC_INSTANCE* instance, ICCOMPRESS* request);

// The largest frame the compressor writes for an output format: the buffer
// size a host allocates, and the bound of every write into it. Formats
// whose bound exceeds MAX_FRAME_BOUND are refused by the query, the size
// request and the begin.
uint64_t CompressedFrameBound(const BITMAPINFOHEADER* output);
#define MAX_FRAME_BOUND 0xFFFFFFFFull
bool FrameBoundFits(const BITMAPINFOHEADER* output);
