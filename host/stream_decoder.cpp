#include "host/stream_decoder.h"

#include <string.h>

#include "format/resolution_table.h"

#include <mutex>

namespace {

std::mutex g_CodecLock;
std::once_flag g_CodecLoaded;

}  // namespace

void LoadCodecForProcess(VEXA_DRIVER_PROC proc) {
    std::call_once(g_CodecLoaded, [proc] {
        proc(0, nullptr, DRV_LOAD, 0, 0);
        proc(0, nullptr, DRV_ENABLE, 0, 0);
    });
}

bool StartStreamDecoder(VEXA_DRIVER_PROC proc, const PROBED_STREAM& stream, STREAM_DECODER* decoder,
                        std::string* problem, DWORD samples) {
    StopStreamDecoder(decoder);
    decoder->proc = proc;
    decoder->stream = stream;
    const uint8_t* block = (const uint8_t*)&stream.block;
    decoder->format.assign(block, block + sizeof stream.block);
    DWORD error = 0;
    NEGOTIATION n;
    {
        std::lock_guard<std::mutex> lock(g_CodecLock);
        decoder->id = OpenCodecInstance(proc, ICMODE_DECOMPRESS, &error);
        decoder->samples = false;
        if (decoder->id && samples != BI_RGB) {
            n = BeginDecompression(proc, decoder->id, decoder->format.data(), &decoder->output, samples);
            decoder->samples = n.ok() && decoder->output.biWidth == stream.width &&
                               decoder->output.biHeight == stream.height;
        }
        if (decoder->id && !decoder->samples)
            n = BeginDecompression(proc, decoder->id, decoder->format.data(), &decoder->output);
    }
    if (!decoder->id) {
        *problem = "the codec refused to open";
        if (error != ICERR_OK) *problem += std::string(" (") + ErrorName((LRESULT)error) + ")";
        return false;
    }
    if (n.ok() && (decoder->output.biWidth != stream.width || decoder->output.biHeight != stream.height))
        *problem = "the codec offers another picture than the stream's";
    else if (!n.ok())
        *problem = DescribeNegotiation(n);
    else
        problem->clear();
    if (!problem->empty()) {
        StopStreamDecoder(decoder);
        return false;
    }
    // Room for every line the picture has, whatever size the codec names.
    size_t size = (decoder->samples ? (size_t)stream.width * 2 : (size_t)RgbRowBytes(stream.width)) *
                  (size_t)stream.height;
    decoder->bitmap.assign(size > decoder->output.biSizeImage ? size : decoder->output.biSizeImage, 0);
    return true;
}

LRESULT DecodeStreamFrame(STREAM_DECODER* decoder, const uint8_t* frame, size_t length) {
    if (!decoder->id) return ICERR_INTERNAL;
    std::lock_guard<std::mutex> lock(g_CodecLock);
    LRESULT result =
        decoder->proc(decoder->id, nullptr, ICM_DECOMPRESS_QUERY, (LPARAM)decoder->format.data(), 0);
    if (result != ICERR_OK) return result;
    return DecompressFrame(decoder->proc, decoder->id, decoder->format, &decoder->scratch, frame, (uint32_t)length,
                           &decoder->output, decoder->bitmap.data());
}

void StopStreamDecoder(STREAM_DECODER* decoder) {
    if (!decoder->id) return;
    std::lock_guard<std::mutex> lock(g_CodecLock);
    decoder->proc(decoder->id, nullptr, ICM_DECOMPRESS_END, 0, 0);
    CloseCodecInstance(decoder->proc, decoder->id);
    decoder->id = 0;
}

void CopyRowsTopDown(const uint8_t* bitmap, int width, int height, uint8_t* to, size_t pitch, int lines,
                     const uint8_t* table) {
    const size_t rowBytes = RgbRowBytes(width), lineBytes = (size_t)width * 3;
    const size_t copied = lineBytes < pitch ? lineBytes : pitch;
    for (int y = 0; y < height && y < lines; ++y) {
        uint8_t* line = to + (size_t)y * pitch;
        const uint8_t* from = bitmap + (size_t)(height - 1 - y) * rowBytes;
        if (!table) {
            memcpy(line, from, copied);
        } else {
            for (size_t i = 0; i < copied; ++i) line[i] = table[from[i]];
        }
    }
}

void SplitUyvyLines(const uint8_t* uyvy, int width, int height, uint8_t* const planes[3], const size_t pitches[3],
                    int lines) {
    const int pairs = width / 2;
    const int luma = pitches[0] < (size_t)pairs * 2 ? (int)(pitches[0] / 2) : pairs;
    const int cb = pitches[1] < (size_t)pairs ? (int)pitches[1] : pairs;
    const int cr = pitches[2] < (size_t)pairs ? (int)pitches[2] : pairs;
    for (int y = 0; y < height && y < lines; ++y) {
        const uint8_t* in = uyvy + (size_t)y * (size_t)width * 2;
        uint8_t* out[3] = {planes[0] + (size_t)y * pitches[0], planes[1] + (size_t)y * pitches[1],
                           planes[2] + (size_t)y * pitches[2]};
        for (int p = 0; p < luma; ++p) {
            out[0][2 * p] = in[4 * p + 1];
            out[0][2 * p + 1] = in[4 * p + 3];
        }
        for (int p = 0; p < cb; ++p) out[1][p] = in[4 * p];
        for (int p = 0; p < cr; ++p) out[2][p] = in[4 * p + 2];
    }
}

bool StreamChromaCosited(const PROBED_STREAM& stream) { return IsUncompressedCode(stream.block.resolutionCode); }
