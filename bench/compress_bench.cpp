// ICM_COMPRESS of one 720 x 486 frame at four resolutions, and libjpeg-turbo's
// tjCompress2 on the same picture (4:2:2, accurate DCT) in the same run.
// After the runs a summary gives frames per second and the ratio of each
// resolution's rate to libjpeg-turbo's. The colour stage on its own beside
// libjpeg-turbo's: every picture line of the frame into luma and both
// down-sampled colour differences.
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "compress/compress.h"
#include "compress/encoder_kernels.h"
#include "compress/vector_target.h"
#include "driver/driver_proc.h"
#include "host/host_codec.h"
#include "format/codec_format.h"
#include "format/resolution_table.h"
#include "settings/settings.h"
#include "bench/summary_reporter.h"
#include "tests/pictures.h"

namespace {

// Times whole-frame compression and the colour stage alone, each beside libjpeg-turbo, and prints
// two tables. The codec is driven as a host would drive it, by DriverProc messages, for every
// listed resolution on each instruction-set path the processor offers. The benchmarks pass nothing
// to main directly: the reporter files their times under the benchmark name, and the summary
// builds the same name again to find them. The chosen resolution and the active path are
// process-wide, so a codec benchmark sets what it needs first and puts the best path back.
const int kWidth = 720;
const int kHeight = 486;

// Built on the first call and kept for the life of the process, so the pointers the benchmarks
// take into its pixels stay valid. The callers fetch it before their timed loops.
const PICTURE& Picture() {
    static const PICTURE picture = MakePicture(PICTURE_GRADIENT, kWidth, kHeight, 1);
    return picture;
}

BITMAPINFOHEADER InputFormat() { return RgbFormat(kWidth, kHeight); }

// Both settings must change together: GetCompressFormat takes the table row from compressIndex but
// the resolution's name from choice. The standard goes into the search along with the code.
void SelectChoice(int choice) {
    const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
    g_Settings.choice = choice;
    g_Settings.compressIndex = FindResolutionByCode((int)c.code, strcmp(c.standard, "NTSC") == 0);
}

void BM_Compress(benchmark::State& state, int choice) {
    SelectChoice(choice);
    DWORD_PTR id = OpenCodecInstance(DriverProc, ICMODE_COMPRESS);
    BITMAPINFOHEADER input = InputFormat();
    CODEC_FORMAT format;
    // The settings must be selected before this call, since the output format follows from them
    // alone, and the format must be filled before the size request, which computes its bound from
    // it. An output of 720 x 486 gives 2160 * 486 = 1049760, plus a tenth, plus 2048: 1156784
    // bytes.
    DriverProc(id, nullptr, ICM_COMPRESS_GET_FORMAT, (LPARAM)&input, (LPARAM)&format);
    std::vector<uint8_t> frame((size_t)DriverProc(id, nullptr, ICM_COMPRESS_GET_SIZE, (LPARAM)&input,
                                                  (LPARAM)&format));
    if (DriverProc(id, nullptr, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)&format) != ICERR_OK) {
        state.SkipWithError("begin refused");
        return;
    }
    ICCOMPRESS request;
    // Members not assigned below reach the driver as zero instead of stack contents.
    memset(&request, 0, sizeof request);
    DWORD flags = 0;
    request.lpbiInput = &input;
    request.lpInput = (LPVOID)Picture().pixels.data();
    request.lpbiOutput = &format.header;
    request.lpOutput = frame.data();
    request.lpdwFlags = &flags;
    for (auto _ : state) {
        if (DriverProc(id, nullptr, ICM_COMPRESS, (LPARAM)&request, sizeof request) != ICERR_OK) {
            // SkipWithError does not leave the loop by itself; the break does.
            state.SkipWithError("frame failed");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    // Read after the loop because the request points at this header. Before the first frame the
    // field holds only the nominal size from the format request, 2160 * 486 + 2048 = 1051808 here.
    state.counters["bytes_per_frame"] = format.header.biSizeImage;
    // One item is one frame, so the items per second on the console are frames per second.
    state.SetItemsProcessed(state.iterations());
    DriverProc(id, nullptr, ICM_COMPRESS_END, 0, 0);
    DriverProc(id, nullptr, DRV_CLOSE, 0, 0);
}

// The same frames on one instruction-set path: the reference loops, SSE2
// (every x86 processor) or AVX2.
void BM_CompressOnPath(benchmark::State& state, int choice, VECTOR_PATH path) {
    // Forced before the instance is opened, so that opening and beginning run on the same path as
    // the frames. The result is not tested because main registers only available paths.
    ForceVectorPath(path);
    BM_Compress(state, choice);
    UseBestVectorPath();
}

// The name becomes part of the benchmark name and the first column of the summary; the choice is
// an index into g_ResolutionChoices.
struct KIND {
    const char* name;
    int choice;
};
const KIND kKinds[] = {{"20to1_NTSC", 4}, {"2to1_NTSC", 7}, {"35to1p_NTSC", 17}, {"1to1_NTSC", 8}};

void BM_TurboJpeg(benchmark::State& state, int quality) {
    tjhandle handle = tjInitCompress();
    const PICTURE& p = Picture();
    // Worst-case size for this geometry. TJFLAG_NOREALLOC forbids the library to enlarge the
    // buffer, so it has to be large enough from the start.
    std::vector<unsigned char> buffer(tjBufSize(kWidth, kHeight, TJSAMP_422));
    unsigned long size = 0;
    for (auto _ : state) {
        unsigned char* out = buffer.data();
        // The call replaces size with the length of the JPEG, so the capacity is put back before
        // every frame.
        size = buffer.size();
        if (tjCompress2(handle, p.pixels.data(), kWidth, p.stride, kHeight, TJPF_BGR, &out, &size, TJSAMP_422,
                        quality, TJFLAG_ACCURATEDCT | TJFLAG_BOTTOMUP | TJFLAG_NOREALLOC) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes_per_frame"] = (double)size;
    state.SetItemsProcessed(state.iterations());
    tjDestroy(handle);
}

// The colour stage of a frame on one path: each picture line, top first,
// into one row of eight-line planes, as the field encoder fills them.
void BM_ColourStage(benchmark::State& state, VECTOR_PATH path) {
    // The table is fetched while the path is forced, and the best path is restored at once, so the
    // early return below leaves it restored too. The pointer stays good because EncoderKernels
    // returns a reference to a constant table, not a copy.
    const ENCODER_KERNELS* kernels = ForceVectorPath(path) ? &EncoderKernels() : nullptr;
    UseBestVectorPath();
    if (!kernels) {
        state.SkipWithError("path not available");
        return;
    }
    const PICTURE& p = Picture();
    // Eight luma rows of 720 and eight rows of 360 for each colour difference, plus the slack. The
    // reference kernel uses five of the nine work rows: red, green, blue and the two full-width
    // colour differences.
    std::vector<uint8_t> luma((size_t)kWidth * 8 + kKernelSlack), cb((size_t)kWidth / 2 * 8 + kKernelSlack),
        cr(cb.size()), work((size_t)kWidth * 9 + kKernelSlack);
    for (auto _ : state) {
        for (int line = 0; line < kHeight; ++line) {
            // Each group of eight lines overwrites the one before. As 486 is 60 * 8 + 6, the last
            // group fills rows 0 to 5 only.
            const int k = line % 8;
            kernels->convertLine(p.pixels.data() + (size_t)(kHeight - 1 - line) * p.stride, kWidth, 3, false, kWidth,
                                 kWidth, luma.data() + (size_t)k * kWidth, cb.data() + (size_t)k * kWidth / 2,
                                 cr.data() + (size_t)k * kWidth / 2, work.data());
        }
        benchmark::DoNotOptimize(luma.data());
        benchmark::DoNotOptimize(cb.data());
        benchmark::DoNotOptimize(cr.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// libjpeg-turbo's colour conversion and 4:2:2 down-sampling of the same
// picture into planes (tjEncodeYUV3); the planes of the whole frame, where
// its compressor keeps a few lines.
void BM_TurboJpegColour(benchmark::State& state) {
    tjhandle handle = tjInitCompress();
    const PICTURE& p = Picture();
    // The row alignment of 4 must match the one given to tjEncodeYUV3. Rows of 720 and 360 need no
    // padding, which makes 720 * 486 + 2 * 360 * 486 = 699840 bytes.
    std::vector<unsigned char> planes(tjBufSizeYUV2(kWidth, 4, kHeight, TJSAMP_422));
    for (auto _ : state) {
        if (tjEncodeYUV3(handle, p.pixels.data(), kWidth, p.stride, kHeight, TJPF_BGR, planes.data(), 4, TJSAMP_422,
                         TJFLAG_BOTTOMUP) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
            break;
        }
        benchmark::DoNotOptimize(planes.data());
    }
    state.SetItemsProcessed(state.iterations());
    tjDestroy(handle);
}

// These macros register before main runs, under the names main later looks up:
// "BM_TurboJpegColour", "BM_TurboJpeg/quality75" and "BM_TurboJpeg/quality95". The unit affects
// the console output only; the reporter keeps seconds.
BENCHMARK(BM_TurboJpegColour)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TurboJpeg, quality75, 75)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TurboJpeg, quality95, 95)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (const KIND& k : kKinds)
        for (int p = 0; p < VECTOR_PATH_COUNT; ++p) {
            // A path left out here has no times, so its median is 0 and the summary passes over
            // it.
            if (!VectorPathAvailable((VECTOR_PATH)p)) continue;
            // The summary composes this name again; a change in one place must be made in the
            // other, or the row vanishes from the table.
            std::string name = std::string("BM_Compress/") + k.name + "/" + VectorPathName((VECTOR_PATH)p);
            benchmark::RegisterBenchmark(name.c_str(), BM_CompressOnPath, k.choice, (VECTOR_PATH)p)
                ->Unit(benchmark::kMillisecond);
        }
    for (int p = 0; p < VECTOR_PATH_COUNT; ++p) {
        if (!VectorPathAvailable((VECTOR_PATH)p)) continue;
        std::string name = std::string("BM_ColourStage/") + VectorPathName((VECTOR_PATH)p);
        benchmark::RegisterBenchmark(name.c_str(), BM_ColourStage, (VECTOR_PATH)p)->Unit(benchmark::kMicrosecond);
    }
    // Holds the argument array handed to the library, so it lives in main until the run is over.
    std::vector<char*> arguments;
    InitializeBenchmarks(&argc, argv, &arguments);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto find = [&](const std::string& name) { return reporter.Median(name); };
    // Medians are seconds per frame, and 0 when a filter on the command line left the benchmark
    // out; hence the tests before each division below.
    const double turbo75 = find("BM_TurboJpeg/quality75");
    const double turbo95 = find("BM_TurboJpeg/quality95");
    const double turbo75Fastest = reporter.Fastest("BM_TurboJpeg/quality75");
    printf("\n%-24s %-10s %10s %14s %14s %12s %12s %13s\n", "720 x 486 frame", "path", "codec fps", "turbo q75 fps",
           "turbo q95 fps", "vs q75", "vs q95", "fastest: q75");
    for (const KIND& k : kKinds)
        for (int p = 0; p < VECTOR_PATH_COUNT; ++p) {
            const std::string name = std::string("BM_Compress/") + k.name + "/" + VectorPathName((VECTOR_PATH)p);
            double s = find(name);
            if (s <= 0) continue;
            // The ratios divide libjpeg-turbo's time by the codec's, so above 1 the codec is
            // faster: 0.005 s against 0.004 s prints 200 and 250 frames per second and 1.25.
            printf("%-24s %-10s %10.1f %14.1f %14.1f %12.2f %12.2f %13.2f\n", k.name, VectorPathName((VECTOR_PATH)p),
                   1.0 / s, turbo75 > 0 ? 1.0 / turbo75 : 0.0, turbo95 > 0 ? 1.0 / turbo95 : 0.0,
                   turbo75 > 0 ? turbo75 / s : 0.0, turbo95 > 0 ? turbo95 / s : 0.0,
                   turbo75Fastest > 0 ? turbo75Fastest / reporter.Fastest(name) : 0.0);
        }
    const double turboColour = find("BM_TurboJpegColour");
    const double turboColourFastest = reporter.Fastest("BM_TurboJpegColour");
    printf("\n%-24s %-10s %10s %14s %12s %13s\n", "colour stage", "path", "codec us", "turbo us", "vs turbo",
           "fastest: vs");
    for (int p = 0; p < VECTOR_PATH_COUNT; ++p) {
        const std::string name = std::string("BM_ColourStage/") + VectorPathName((VECTOR_PATH)p);
        double s = find(name);
        if (s <= 0) continue;
        // Times here are in microseconds, not rates, but the ratio still reads the same way: above
        // 1 the codec is faster.
        printf("%-24s %-10s %10.1f %14.1f %12.2f %13.2f\n", "720 x 486, 4:2:2", VectorPathName((VECTOR_PATH)p),
               s * 1e6, turboColour * 1e6, turboColour > 0 ? turboColour / s : 0.0,
               turboColourFastest > 0 ? turboColourFastest / reporter.Fastest(name) : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
