// What every host of the codec does with it, whatever the host: an open
// with the ICOPEN record, the compression and decompression negotiations in
// the order a compression manager sends them, one frame each way, the
// bitmap headers it exchanges, and the names of its results. Everything goes
// through a DriverProc pointer: the library a host loads at run time, the
// one it links, or the codec linked in.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "vexacodec/vexacodec.h"

// The modes of an open, as the ICOPEN record names them.
#ifndef ICMODE_COMPRESS
#define ICMODE_COMPRESS 1
#define ICMODE_DECOMPRESS 2
#define ICMODE_QUERY 4
#endif

// The 96-byte compressed format block, as bytes.
typedef std::vector<uint8_t> FORMAT_BLOCK;

// The ICOPEN record of an open for video in the given mode.
ICOPEN CodecOpenRecord(DWORD mode);
// DRV_OPEN with that record: the instance's driver id, 0 when refused (the
// record's dwError in *error when given).
DWORD_PTR OpenCodecInstance(VEXA_DRIVER_PROC proc, DWORD mode, DWORD* error = nullptr);
// DRV_CLOSE, which ends any sequence still running.
void CloseCodecInstance(VEXA_DRIVER_PROC proc, DWORD_PTR id);

// A BI_RGB bitmap header of the given size (negative height: top-down) and
// depth, with its biSizeImage.
BITMAPINFOHEADER RgbFormat(int width, int height, int bitCount = 24);
// Bytes of one line of a 24-bit bitmap.
uint32_t RgbRowBytes(int width);

// The codec's two 4:2:2 outputs: the fields' own decoded samples, woven at
// the stream's size, top line first; two pixels in four bytes.
#define HOST_FOURCC_UYVY mmioFOURCC('U', 'Y', 'V', 'Y')  // Cb Y0 Cr Y1
#define HOST_FOURCC_YUY2 mmioFOURCC('Y', 'U', 'Y', '2')  // Y0 Cb Y1 Cr

// "ICERR_BADFORMAT", ...
const char* ErrorName(LRESULT result);
// The same in words: "bad format", ...
const char* ErrorMeaning(LRESULT result);
std::string FourccText(uint32_t fourcc);

// The steps of a negotiation, in the order they are sent.
enum NEGOTIATION_STEP {
    STEP_NONE,
    STEP_COMPRESS_FORMAT_SIZE,  // ICM_COMPRESS_GET_FORMAT without a block: its size
    STEP_COMPRESS_FORMAT,       // ICM_COMPRESS_GET_FORMAT into the block
    STEP_COMPRESS_QUERY,        // ICM_COMPRESS_QUERY
    STEP_COMPRESS_SIZE,         // ICM_COMPRESS_GET_SIZE
    STEP_COMPRESS_BEGIN,        // ICM_COMPRESS_BEGIN
    STEP_DECOMPRESS_QUERY,      // ICM_DECOMPRESS_QUERY of the stream format alone
    STEP_OUTPUT_SIZE,           // ICM_DECOMPRESS_GET_FORMAT without a bitmap: its size
    STEP_OUTPUT_FORMAT,         // ICM_DECOMPRESS_GET_FORMAT into the bitmap header
    STEP_OUTPUT_KIND,           // the offer is not the picture asked for
    STEP_OUTPUT_QUERY,          // ICM_DECOMPRESS_QUERY of the offered output
    STEP_DECOMPRESS_BEGIN,      // ICM_DECOMPRESS_BEGIN
};

// The outcome of a negotiation: the step that failed and the codec's answer
// there (a result code or a size), or STEP_NONE.
struct NEGOTIATION {
    NEGOTIATION_STEP failed = STEP_NONE;
    LRESULT answer = ICERR_OK;
    bool ok() const { return failed == STEP_NONE; }
};

// "ICM_DECOMPRESS_QUERY", ... for a step.
const char* NegotiationStepName(NEGOTIATION_STEP step);
// One line for any host: "the codec refused the stream at
// ICM_DECOMPRESS_QUERY (ICERR_BADFORMAT)".
std::string DescribeNegotiation(const NEGOTIATION& negotiation);

// ICM_COMPRESS_GET_FORMAT for the input: the size request first, then the
// block.
NEGOTIATION NegotiateCompressFormat(VEXA_DRIVER_PROC proc, DWORD_PTR id, const BITMAPINFOHEADER& input,
                                    FORMAT_BLOCK* block);
// Query, frame buffer size (into *bufferSize) and begin.
NEGOTIATION BeginCompression(VEXA_DRIVER_PROC proc, DWORD_PTR id, const BITMAPINFOHEADER& input,
                             const FORMAT_BLOCK& format, uint32_t* bufferSize);

// The decompression sequence a host runs with a stream's format block: the
// query of the format, the output format's size and the output format (a
// 24-bit BI_RGB bitmap of positive size), the query of that output, begin.
// With samples HOST_FOURCC_UYVY or HOST_FOURCC_YUY2 the host leaves that
// code in the output buffer it asks with, and the offer must be that
// 16-bit output.
NEGOTIATION BeginDecompression(VEXA_DRIVER_PROC proc, DWORD_PTR id, const void* format,
                               BITMAPINFOHEADER* output, DWORD samples = BI_RGB);

// One frame of `length` bytes into pixels (output's size): ICM_DECOMPRESS
// with a copy of the stream's block (into scratch) that carries the frame's
// own length, as a host reads it from the frame's chunk. With verdict: what
// the codec found inside the frame's fields (ReadFrameVerdict).
LRESULT DecompressFrame(VEXA_DRIVER_PROC proc, DWORD_PTR id, const FORMAT_BLOCK& format, FORMAT_BLOCK* scratch,
                        const uint8_t* frame, uint32_t length, BITMAPINFOHEADER* output, uint8_t* pixels,
                        VEXA_FRAME_VERDICT* verdict = nullptr);

// VEXA_ICM_GET_FRAME_VERDICT: what the instance's last ICM_DECOMPRESS found
// inside the frame's fields. False, with the record zeroed, when the codec
// does not answer it.
bool ReadFrameVerdict(VEXA_DRIVER_PROC proc, DWORD_PTR id, VEXA_FRAME_VERDICT* verdict);

// One key frame into output (of bufferSize bytes): ICM_COMPRESS with a copy
// of the stream's block (into scratch), which the codec gives the frame's
// length in. *length and *flags get the codec's answers.
LRESULT CompressFrame(VEXA_DRIVER_PROC proc, DWORD_PTR id, const FORMAT_BLOCK& format, FORMAT_BLOCK* scratch,
                      BITMAPINFOHEADER* input, const uint8_t* pixels, long frameNumber, uint8_t* output,
                      uint32_t* length, DWORD* flags);
