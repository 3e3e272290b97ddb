// Soak: 100 000 frames compressed and decompressed through DriverProc, once
// on one instance and once with an instance opened and closed per frame.
// Resident memory is read at the start and at the end of each run; the two
// must agree within a few pages (nothing accumulates per frame). Set
// VEXA_SOAK_FRAMES for a shorter run.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "driver/driver_proc.h"
#include "format/codec_format.h"
#include "host/host_codec.h"
#include "settings/settings.h"
#include "tests/pictures.h"

namespace {

// Resident set size in kilobytes, from the process's status file.
long ResidentKilobytes() {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kilobytes = -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmRSS:", 6) == 0) kilobytes = strtol(line + 6, nullptr, 10);
    fclose(f);
    return kilobytes;
}

int64_t SoakFrames() {
    const char* text = getenv("VEXA_SOAK_FRAMES");
    return text ? atoll(text) : 100000;
}

DWORD_PTR Open() { return OpenCodecInstance(DriverProc, ICMODE_COMPRESS | ICMODE_DECOMPRESS); }

LRESULT Send(DWORD_PTR id, UINT message, const void* p1, const void* p2) {
    return DriverProc(id, nullptr, message, (LPARAM)p1, (LPARAM)p2);
}

// One frame through both directions on an instance: a sequence of its own
// when perFrame, otherwise a frame of the running sequences.
void RoundTrip(DWORD_PTR id, bool sequencePerFrame, const PICTURE& picture, BITMAPINFOHEADER* input,
               CODEC_FORMAT* format, std::vector<uint8_t>& frame, BITMAPINFOHEADER* output,
               std::vector<uint8_t>& bitmap) {
    if (sequencePerFrame) Send(id, ICM_COMPRESS_BEGIN, input, format);
    DWORD flags = 0;
    ICCOMPRESS c;
    memset(&c, 0, sizeof c);
    c.lpbiInput = input;
    c.lpInput = (void*)picture.pixels.data();
    c.lpbiOutput = &format->header;
    c.lpOutput = frame.data();
    c.lpdwFlags = &flags;
    Send(id, ICM_COMPRESS, &c, nullptr);
    if (sequencePerFrame) {
        Send(id, ICM_COMPRESS_END, nullptr, nullptr);
        Send(id, ICM_DECOMPRESS_BEGIN, format, output);
    }
    ICDECOMPRESS d;
    memset(&d, 0, sizeof d);
    BITMAPINFOHEADER compressed = format->header;
    compressed.biSize = sizeof(CODEC_FORMAT);
    d.lpbiInput = &compressed;
    d.lpInput = frame.data();
    d.lpbiOutput = output;
    d.lpOutput = bitmap.data();
    Send(id, ICM_DECOMPRESS, &d, nullptr);
    if (sequencePerFrame) Send(id, ICM_DECOMPRESS_END, nullptr, nullptr);
}

void BM_Soak(benchmark::State& state, bool instancePerFrame) {
    // "15:1s(NTSC)": small fields keep a 100 000-frame run to minutes.
    g_Settings.choice = 1;
    g_Settings.compressIndex = 62;
    const PICTURE picture = MakePicture(PICTURE_BARS, 352, 243, 3);
    BITMAPINFOHEADER input = RgbFormat(352, 243);
    BITMAPINFOHEADER output = RgbFormat(352, 243);
    CODEC_FORMAT format;
    DWORD_PTR setup = Open();
    Send(setup, ICM_COMPRESS_GET_FORMAT, &input, &format);
    std::vector<uint8_t> frame((size_t)Send(setup, ICM_COMPRESS_GET_SIZE, &input, &format));
    std::vector<uint8_t> bitmap(output.biSizeImage);
    Send(setup, DRV_CLOSE, nullptr, nullptr);

    long start = 0, end = 0;
    for (auto _ : state) {
        DWORD_PTR id = Open();
        Send(id, ICM_COMPRESS_BEGIN, &input, &format);
        Send(id, ICM_DECOMPRESS_BEGIN, &format, &output);
        auto runFrames = [&](int64_t frames) {
            for (int64_t i = 0; i < frames; ++i) {
                if (instancePerFrame) {
                    DWORD_PTR own = Open();
                    RoundTrip(own, true, picture, &input, &format, frame, &output, bitmap);
                    Send(own, DRV_CLOSE, nullptr, nullptr);
                } else {
                    RoundTrip(id, false, picture, &input, &format, frame, &output, bitmap);
                }
            }
        };
        // Warm up the same way, so the heap's and the libraries' one-time
        // growth is behind us before the first reading.
        runFrames(1000);
        start = ResidentKilobytes();
        const int64_t frames = SoakFrames();
        runFrames(frames);
        end = ResidentKilobytes();
        Send(id, DRV_CLOSE, nullptr, nullptr);
        state.SetItemsProcessed(frames);
    }
    state.counters["rss_start_kB"] = (double)start;
    state.counters["rss_end_kB"] = (double)end;
    state.counters["rss_growth_kB"] = (double)(end - start);
}

BENCHMARK_CAPTURE(BM_Soak, one_instance, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Soak, instance_per_frame, true)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
