// Compression: negotiation and the frame compressor.
#pragma once

#include "driver/instance.h"

LRESULT QueryCompress(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT GetCompressFormat(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output);
LRESULT GetCompressSize(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT BeginCompress(CODEC_INSTANCE* instance, const BITMAPINFOHEADER* input,
                      const BITMAPINFOHEADER* output);
LRESULT CompressFrame(CODEC_INSTANCE* instance, ICCOMPRESS* request, DWORD size);
LRESULT EndCompress(CODEC_INSTANCE* instance);
