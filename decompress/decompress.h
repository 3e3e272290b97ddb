// Decompression: negotiation and the frame decompressor.
#pragma once

#include "driver/instance.h"

// The one output the decompressor writes: 24-bit BI_RGB bitmaps. The
// negotiation and every frame call ask this same question.
bool IsDecompressOutput(const BITMAPINFOHEADER* output);

LRESULT DecompressQuery(CODEC_INSTANCE* instance, const BITMAPINFOHEADER* input,
                        const BITMAPINFOHEADER* output);
LRESULT DecompressGetFormat(CODEC_INSTANCE* instance, const BITMAPINFOHEADER* input,
                            BITMAPINFOHEADER* output);
LRESULT DecompressBegin(CODEC_INSTANCE* instance, const BITMAPINFOHEADER* input,
                        const BITMAPINFOHEADER* output);
LRESULT DecompressFrame(CODEC_INSTANCE* instance, ICDECOMPRESS* request, DWORD size);
LRESULT DecompressEnd(CODEC_INSTANCE* instance);
// ICM_VEXA_GET_FRAME_VERDICT: what the instance's last ICM_DECOMPRESS found
// inside the frame's fields, into record (size bytes). With a null record:
// the record's size.
LRESULT GetFrameVerdict(CODEC_INSTANCE* instance, void* record, DWORD size);
