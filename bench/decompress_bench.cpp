// ICM_DECOMPRESS of one 720 x 486 frame at four resolutions, each frame made
// by the codec's own compressor, and libjpeg-turbo's tjDecompress2 of the
// same JPEG fields (accurate IDCT, blue-green-red output) in the same run.
// After the runs a summary gives frames per second and the ratio of the
// codec's rate to libjpeg-turbo's on the same fields.
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <turbojpeg.h>

#include "bench/summary_reporter.h"
#include "compress/vector_target.h"
#include "format/frame_layout.h"
#include "settings/settings.h"
#include "tests/decompress_support.h"

namespace {

// Times three decoders on identical bytes: the codec through DriverProc, libjpeg-turbo's own
// interface, and the plain libjpeg calls. Frame compresses a picture once per resolution and keeps
// the result; the codec gets that frame whole, while the other two get the JPEG fields JpegFields
// cuts out of it. Each benchmark does its setup before the timed loop, and one iteration is one
// frame for all three, so the rates compare. Main registers the runs and afterwards finds their
// times by rebuilding the names.
const int kWidth = 720;
const int kHeight = 486;

// One name serves the codec, libjpeg-turbo and libjpeg runs alike, behind different prefixes,
// which is how the summary brings the three together.
struct KIND {
    const char* name;
    int choice;
};
const KIND kKinds[] = {
    {"20to1_NTSC", 4},
    {"2to1_NTSC", 7},
    {"35to1p_NTSC", 17},
    {"1to1_NTSC", 8},
};

// One frame per kind, compressed once for the whole run.
const COMPRESSED_FRAME& Frame(int choice) {
    // A map keeps its elements in place when others are added, so a reference returned earlier
    // stays valid as further resolutions are compressed.
    static std::map<int, COMPRESSED_FRAME> frames;
    auto it = frames.find(choice);
    if (it != frames.end()) return it->second;
    static const PICTURE picture = MakePicture(PICTURE_GRADIENT, kWidth, kHeight, 1);
    DWORD_PTR id = OpenDecoder();
    COMPRESSED_FRAME frame = CompressThroughDriver(id, choice, picture);
    DriverProc(id, nullptr, DRV_CLOSE, 0, 0);
    // The assignment yields the element in the map, so the returned reference is not to the local
    // frame.
    return frames[choice] = frame;
}

// The JPEG fields of a frame, by the sizes their "AVI1" segments carry.
std::vector<std::vector<uint8_t>> JpegFields(const COMPRESSED_FRAME& frame) {
    std::vector<std::vector<uint8_t>> fields;
    size_t offset = 0;
    // The row supplies the number of fields to expect. A videoStandard of 1 is what
    // GetCompressFormat writes for an NTSC row; it writes 2 otherwise.
    const RESOLUTION_ENTRY& e = g_ResolutionTable[FindResolutionByCode(frame.format.resolutionCode,
                                                                       frame.format.videoStandard == 1)];
    // At least a field header must remain before a size is read from it. With fields of 30000 and
    // 29000 bytes the offsets are 0 and 30000, and the walk ends at 59000.
    for (int i = 0; i < e.fieldsPerFrame && offset + FIELD_HEADER_SIZE <= frame.bytes.size(); ++i) {
        size_t n = Avi1Size(frame.bytes, offset);
        // A missing size, or one reaching past the end of the frame, ends the walk; the fields
        // already found are still returned.
        if (n == 0 || offset + n > frame.bytes.size()) break;
        fields.emplace_back(frame.bytes.begin() + (long)offset, frame.bytes.begin() + (long)(offset + n));
        offset += n;
    }
    return fields;
}

void BM_Decompress(benchmark::State& state, int choice) {
    // The first request for a resolution compresses it here, outside the timed loop.
    const COMPRESSED_FRAME& frame = Frame(choice);
    if (frame.bytes.empty()) {
        state.SkipWithError("no frame");
        return;
    }
    DWORD_PTR id = OpenDecoder();
    if (BeginDecoding(id, frame.format, kWidth, kHeight) != ICERR_OK) {
        state.SkipWithError("begin refused");
        return;
    }
    // The cached frame is shared and constant, so the header is copied before its image size is
    // set to the real length of the compressed data.
    CODEC_FORMAT input = frame.format;
    input.header.biSizeImage = (DWORD)frame.bytes.size();
    BITMAPINFOHEADER output = RgbFormat(kWidth, kHeight);
    // Rows are padded to DIB alignment; 720 pixels take 2160 bytes, so the picture takes 2160 *
    // 486 = 1049760.
    std::vector<uint8_t> bitmap((size_t)DibRowBytes(kWidth, 24) * kHeight);
    ICDECOMPRESS request;
    memset(&request, 0, sizeof request);
    request.lpbiInput = &input.header;
    request.lpInput = (LPVOID)frame.bytes.data();
    request.lpbiOutput = &output;
    request.lpOutput = bitmap.data();
    for (auto _ : state) {
        if (DriverProc(id, nullptr, ICM_DECOMPRESS, (LPARAM)&request, sizeof request) != ICERR_OK) {
            state.SkipWithError("frame failed");
            break;
        }
        benchmark::DoNotOptimize(bitmap.data());
    }
    state.counters["bytes_per_frame"] = (double)frame.bytes.size();
    state.SetItemsProcessed(state.iterations());
    DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0);
    DriverProc(id, nullptr, DRV_CLOSE, 0, 0);
}

// The same frames on one instruction-set path.
void BM_DecompressOnPath(benchmark::State& state, int choice, VECTOR_PATH path) {
    // The path is process-wide: it is set before the decoder is opened and put back afterwards, so
    // that the next benchmark does not inherit it.
    ForceVectorPath(path);
    BM_Decompress(state, choice);
    UseBestVectorPath();
}

void BM_TurboJpeg(benchmark::State& state, int choice) {
    std::vector<std::vector<uint8_t>> fields = JpegFields(Frame(choice));
    if (fields.empty()) {
        state.SkipWithError("no JPEG fields");
        return;
    }
    tjhandle handle = tjInitDecompress();
    int width = 0, lines = 0, subsampling = 0, colorspace = 0;
    // Only the first field's header is read. Its size fixes the buffer and the dimensions used for
    // every field, which relies on the fields of a frame being alike.
    tjDecompressHeader3(handle, fields[0].data(), (unsigned long)fields[0].size(), &width, &lines, &subsampling,
                        &colorspace);
    // One field's worth of unpadded rows: a field of 720 x 243 needs 720 * 3 * 243 = 524880 bytes.
    // Each field overwrites the one before.
    std::vector<unsigned char> picture((size_t)width * 3 * (size_t)lines);
    for (auto _ : state) {
        for (const std::vector<uint8_t>& field : fields) {
            if (tjDecompress2(handle, field.data(), (unsigned long)field.size(), picture.data(), width, width * 3,
                              lines, TJPF_BGR, TJFLAG_ACCURATEDCT) != 0) {
                state.SkipWithError(tjGetErrorStr2(handle));
                break;
            }
        }
        benchmark::DoNotOptimize(picture.data());
    }
    // An iteration decodes all fields of the frame, so an item is a frame here as in
    // BM_Decompress.
    state.SetItemsProcessed(state.iterations());
    tjDestroy(handle);
}

// The same fields through the codec's own copy of libjpeg, driven the plain
// way: memory source, blue-green-red rows into one picture, the library's
// defaults otherwise (accurate IDCT, fancy up-sampling). The codec's rate
// over this one is what its own work around the library costs.
void BM_LibJpeg(benchmark::State& state, int choice) {
    std::vector<std::vector<uint8_t>> fields = JpegFields(Frame(choice));
    if (fields.empty()) {
        state.SkipWithError("no JPEG fields");
        return;
    }
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager has to be in place before the create call, which may already report
    // through it. The standard one ends the process on a fatal error, so the calls below return no
    // failure to test.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    std::vector<unsigned char> picture;
    std::vector<JSAMPROW> rows;
    for (auto _ : state) {
        for (const std::vector<uint8_t>& field : fields) {
            // One decompressor serves all fields: finishing an image returns it to the state in
            // which a new source can be attached.
            jpeg_mem_src(&cinfo, field.data(), (unsigned long)field.size());
            jpeg_read_header(&cinfo, TRUE);
            // Reading the header sets the default output colour space and starting the
            // decompressor fixes it, so the choice must be made between the two.
            cinfo.out_color_space = JCS_EXT_BGR;
            jpeg_start_decompress(&cinfo);
            // The output dimensions are settled once decompression has started.
            const size_t stride = (size_t)cinfo.output_width * 3;
            // Storage only grows, so after the largest field has been seen the timed loop
            // allocates nothing more here.
            if (picture.size() < stride * cinfo.output_height) {
                picture.resize(stride * cinfo.output_height);
                rows.resize(cinfo.output_height);
            }
            // Set again for each field, because a resize may have moved the picture and the stride
            // follows the field's width.
            for (JDIMENSION r = 0; r < cinfo.output_height; ++r) rows[r] = picture.data() + r * stride;
            // The library may deliver fewer rows than asked for, so the call is repeated from
            // output_scanline until all have arrived; finishing requires that they have.
            while (cinfo.output_scanline < cinfo.output_height)
                jpeg_read_scanlines(&cinfo, rows.data() + cinfo.output_scanline,
                                    cinfo.output_height - cinfo.output_scanline);
            jpeg_finish_decompress(&cinfo);
        }
        benchmark::DoNotOptimize(picture.data());
    }
    state.SetItemsProcessed(state.iterations());
    jpeg_destroy_decompress(&cinfo);
}

}  // namespace

int main(int argc, char** argv) {
    // The compressor's state record is saved; keep it away from the user's
    // own settings.
    char home[] = "/tmp/vexa-bench-XXXXXX";
    // mkdtemp writes the final name into the array. The variable is set before any benchmark opens
    // the driver.
    if (mkdtemp(home)) setenv("XDG_CONFIG_HOME", home, 1);
    ResetSettings();
    for (const KIND& k : kKinds) {
        std::string name;
        for (int p = 0; p < VECTOR_PATH_COUNT; ++p) {
            if (!VectorPathAvailable((VECTOR_PATH)p)) continue;
            name = std::string("BM_Decompress/") + k.name + "/" + VectorPathName((VECTOR_PATH)p);
            benchmark::RegisterBenchmark(name.c_str(), BM_DecompressOnPath, k.choice, (VECTOR_PATH)p)
                ->Unit(benchmark::kMillisecond);
        }
        // Choice 8 is timed through the codec only, so its summary rows show dashes. The two
        // library decoders are registered once per resolution, not per path, and their figures
        // repeat on each path's row.
        if (k.choice != 8) {
            name = std::string("BM_TurboJpeg/") + k.name;
            benchmark::RegisterBenchmark(name.c_str(), BM_TurboJpeg, k.choice)->Unit(benchmark::kMillisecond);
            name = std::string("BM_LibJpeg/") + k.name;
            benchmark::RegisterBenchmark(name.c_str(), BM_LibJpeg, k.choice)->Unit(benchmark::kMillisecond);
        }
    }
    std::vector<char*> arguments;
    InitializeBenchmarks(&argc, argv, &arguments);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto find = [&](const std::string& name) { return reporter.Median(name); };
    printf("\n%-24s %-10s %10s %11s %12s %9s %11s %15s\n", "720 x 486 frame", "path", "codec fps", "turbo fps",
           "libjpeg fps", "vs turbo", "vs libjpeg", "fastest: turbo");
    for (const KIND& k : kKinds)
        for (int p = 0; p < VECTOR_PATH_COUNT; ++p) {
            const char* path = VectorPathName((VECTOR_PATH)p);
            double codec = find(std::string("BM_Decompress/") + k.name + "/" + path);
            double turbo = find(std::string("BM_TurboJpeg/") + k.name);
            double plain = find(std::string("BM_LibJpeg/") + k.name);
            // No median means the path was not available or a filter left it out.
            if (codec <= 0) continue;
            const double fastest = reporter.Fastest(std::string("BM_Decompress/") + k.name + "/" + path);
            const double turboFastest = reporter.Fastest(std::string("BM_TurboJpeg/") + k.name);
            // Both library times are needed for the full row; with either one missing, all the
            // comparison columns become dashes. A ratio above 1 means that the codec is faster.
            if (turbo > 0 && plain > 0)
                printf("%-24s %-10s %10.1f %11.1f %12.1f %9.2f %11.2f %15.2f\n", k.name, path, 1.0 / codec,
                       1.0 / turbo, 1.0 / plain, turbo / codec, plain / codec, turboFastest / fastest);
            else
                printf("%-24s %-10s %10.1f %11s %12s %9s %11s %15s\n", k.name, path, 1.0 / codec, "-", "-", "-", "-",
                       "-");
        }
    benchmark::Shutdown();
    // The directory is removed only after the run; a failed removal is ignored and the exit code
    // stays 0.
    if (system((std::string("rm -rf '") + home + "'").c_str()) != 0) {
    }
    return 0;
}
