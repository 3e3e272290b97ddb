// Decompression: negotiation and the frame decompressor.
#pragma once

#include "decompress/field_decoders.h"
#include "driver/instance.h"

// The outputs the decompressor writes: 24-bit BI_RGB bitmaps of any size,
// and 16-bit YUY2 or UYVY bitmaps of the stream's own picture size (rows
// top-down whatever the height's sign, as YUV bitmaps are stored), which
// carry the fields' decoded samples. The negotiation and every frame call
// ask this same question; false for any other output.
bool FindDecompressOutput(const BITMAPINFOHEADER* output, FIELD_OUTPUT* kind);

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
