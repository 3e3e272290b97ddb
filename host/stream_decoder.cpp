/*
 * Takes one stream from the codec's negotiation to picture lines a player can show.
 * StartStreamDecoder fills the STREAM_DECODER that the later calls share: the instance, the
 * stream's block and one bitmap large enough for the agreed output. DecodeStreamFrame overwrites
 * that bitmap with each frame, and StopStreamDecoder ends the sequence. CopyRowsTopDown and
 * SplitUyvyLines keep no state and work on the finished bitmap, the first for bottom-up RGB, the
 * second for top-down UYVY.
 */
#include "host/stream_decoder.h"

#include <string.h>

#include "format/resolution_table.h"

#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::once_flag g_CodecLoaded;

}  // namespace

// The first caller's proc gets both messages; a later call sends nothing, even with another proc.
// Threads that arrive together wait in call_once until both have been sent.
void LoadCodecForProcess(VEXA_DRIVER_PROC proc) {
    std::call_once(g_CodecLoaded, [proc] {
        proc(0, nullptr, DRV_LOAD, 0, 0);
        proc(0, nullptr, DRV_ENABLE, 0, 0);
    });
}

bool StartStreamDecoder(VEXA_DRIVER_PROC proc, const PROBED_STREAM& stream, STREAM_DECODER* decoder,
                        std::string* problem, DWORD samples) {
    // An instance left from an earlier stream is closed through its own proc, so this has to come
    // before proc is overwritten.
    StopStreamDecoder(decoder);
    decoder->proc = proc;
    decoder->stream = stream;
    const uint8_t* block = (const uint8_t*)&stream.block;
    decoder->format.assign(block, block + sizeof stream.block);
    DWORD error = 0;
    NEGOTIATION n;
    decoder->id = OpenCodecInstance(proc, ICMODE_DECOMPRESS, &error);
    decoder->samples = false;
    // The 4:2:2 offer is kept only if it also has the stream's size. Otherwise RGB is negotiated
    // on the same instance and its outcome replaces n, so a declined sample request is not
    // reported as a problem by itself.
    if (decoder->id && samples != BI_RGB) {
        n = BeginDecompression(proc, decoder->id, decoder->format.data(), &decoder->output, samples);
        decoder->samples =
            n.ok() && decoder->output.biWidth == stream.width && decoder->output.biHeight == stream.height;
    }
    if (decoder->id && !decoder->samples)
        n = BeginDecompression(proc, decoder->id, decoder->format.data(), &decoder->output);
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
    // A 720 x 576 picture needs 720 * 2 * 576 = 829440 bytes as samples; a larger biSizeImage wins
    // over that.
    decoder->bitmap.assign(size > decoder->output.biSizeImage ? size : decoder->output.biSizeImage, 0);
    return true;
}

LRESULT DecodeStreamFrame(STREAM_DECODER* decoder, const uint8_t* frame, size_t length, VEXA_FRAME_VERDICT* verdict) {
    // Cleared before the instance test, so the caller reads zeros and not an older verdict when
    // nothing is open.
    if (verdict) memset(verdict, 0, sizeof *verdict);
    if (!decoder->id) return ICERR_INTERNAL;
    return DecompressFrame(decoder->proc, decoder->id, decoder->format, &decoder->scratch, frame, (uint32_t)length,
                           &decoder->output, decoder->bitmap.data(), verdict);
}

// The end message needs the id, which is cleared last so that a second call does nothing. The
// bitmap stays, so the last picture can still be read.
void StopStreamDecoder(STREAM_DECODER* decoder) {
    if (!decoder->id) return;
    decoder->proc(decoder->id, nullptr, ICM_DECOMPRESS_END, 0, 0);
    CloseCodecInstance(decoder->proc, decoder->id);
    decoder->id = 0;
}

void CopyRowsTopDown(const uint8_t* bitmap, int width, int height, uint8_t* to, size_t pitch, int lines,
                     const uint8_t* table) {
    const size_t rowBytes = RgbRowBytes(width), lineBytes = (size_t)width * 3;
    // A bitmap row is padded to four bytes: at width 5 it holds 15 bytes of samples in 16. Only
    // the samples are copied, and fewer when the target's pitch is smaller.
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

namespace {

// One line. Sixteen pairs a step where the processor has SSE2 (every
// x86-64 one): the odd bytes are the luma, the even ones Cb and Cr by turns.
void SplitUyvyLine(const uint8_t* __restrict in, int luma, int cb, int cr, uint8_t* __restrict y,
                   uint8_t* __restrict u, uint8_t* __restrict v) {
    int p = 0;
#if defined(__SSE2__)
    // A vector step writes 16 pairs to all three planes, so it needs equal counts. Of 360 pairs it
    // does 352 in 22 steps; the loops below do the last 8.
    if (luma == cb && cb == cr) {
        const __m128i low = _mm_set1_epi16(0x00FF);
        for (; p + 16 <= luma; p += 16) {
            const __m128i* from = (const __m128i*)(in + 4 * p);
            const __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1);
            const __m128i c = _mm_loadu_si128(from + 2), d = _mm_loadu_si128(from + 3);
            _mm_storeu_si128((__m128i*)(y + 2 * p), _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
            _mm_storeu_si128((__m128i*)(y + 2 * p + 16),
                             _mm_packus_epi16(_mm_srli_epi16(c, 8), _mm_srli_epi16(d, 8)));
            // The even bytes of 16 pairs, still Cb and Cr by turns; the same mask and shift then
            // part them. No value exceeds 255, so the saturating packs change none.
            const __m128i first = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
            const __m128i second = _mm_packus_epi16(_mm_and_si128(c, low), _mm_and_si128(d, low));
            _mm_storeu_si128((__m128i*)(u + p), _mm_packus_epi16(_mm_and_si128(first, low), _mm_and_si128(second, low)));
            _mm_storeu_si128((__m128i*)(v + p), _mm_packus_epi16(_mm_srli_epi16(first, 8), _mm_srli_epi16(second, 8)));
        }
    }
#endif
    for (int q = p; q < luma; ++q) {
        y[2 * q] = in[4 * q + 1];
        y[2 * q + 1] = in[4 * q + 3];
    }
    for (int q = p; q < cb; ++q) u[q] = in[4 * q];
    for (int q = p; q < cr; ++q) v[q] = in[4 * q + 2];
}

}  // namespace

void SplitUyvyLines(const uint8_t* uyvy, int width, int height, uint8_t* const planes[3], const size_t pitches[3],
                    int lines) {
    const int pairs = width / 2;
    // Counted in pairs, two luma samples each: a Y pitch of 700 limits a 720-pixel line to 350
    // pairs. Each plane is limited by its own pitch.
    const int luma = pitches[0] < (size_t)pairs * 2 ? (int)(pitches[0] / 2) : pairs;
    const int cb = pitches[1] < (size_t)pairs ? (int)pitches[1] : pairs;
    const int cr = pitches[2] < (size_t)pairs ? (int)pitches[2] : pairs;
    for (int y = 0; y < height && y < lines; ++y)
        SplitUyvyLine(uyvy + (size_t)y * (size_t)width * 2, luma, cb, cr, planes[0] + (size_t)y * pitches[0],
                      planes[1] + (size_t)y * pitches[1], planes[2] + (size_t)y * pitches[2]);
}

bool StreamChromaCosited(const PROBED_STREAM& stream) { return IsUncompressedCode(stream.block.resolutionCode); }
