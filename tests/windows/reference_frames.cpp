// Writes what the Linux library makes of a set of pictures, for the Windows
// host to match byte for byte: a manifest of cases, the input pictures, and
// for each case the format block and every compressed and decompressed frame.
// The messages are the ones the Windows host sends through the compression
// manager, in the same order, so process-wide state (the previous field's
// size in each field header) runs the same course on both sides.
//
//   vexa_reference_frames OUTDIR      writes OUTDIR/cases.txt, OUTDIR/inputs/
//                                     and OUTDIR/frames/
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <vexacodec/vexacodec.h>

#include "host/host_codec.h"

#include "tests/pictures.h"

namespace {

// One compression and decompression run: a resolution (code and standard,
// as the state record names it), the size and depth of the input (0: the
// resolution's own size).
struct FRAME_CASE {
    const char* name;
    uint8_t code;
    int standard;  // 1 NTSC, 2 PAL
    int width;
    int height;
    int bitCount;
};

// Every selectable resolution at its own size, then inputs the compressor
// scales and a 32-bit input.
const FRAME_CASE kFrameCases[] = {
    {"ntsc_15-1s", 0x4E, 1, 0, 0, 24}, {"ntsc_4-1s", 0x4F, 1, 0, 0, 24},
    {"ntsc_2-1s", 0x50, 1, 0, 0, 24},  {"ntsc_20-1", 0x52, 1, 0, 0, 24},
    {"ntsc_10-1", 0x4B, 1, 0, 0, 24},  {"ntsc_3-1", 0x4D, 1, 0, 0, 24},
    {"ntsc_2-1", 0x4C, 1, 0, 0, 24},   {"ntsc_1-1", 0x97, 1, 0, 0, 24},
    {"pal_15-1s", 0x4E, 2, 0, 0, 24},  {"pal_4-1s", 0x4F, 2, 0, 0, 24},
    {"pal_2-1s", 0x50, 2, 0, 0, 24},   {"pal_20-1", 0x52, 2, 0, 0, 24},
    {"pal_10-1", 0x4B, 2, 0, 0, 24},   {"pal_3-1", 0x4D, 2, 0, 0, 24},
    {"pal_2-1", 0x4C, 2, 0, 0, 24},    {"pal_1-1", 0x97, 2, 0, 0, 24},
    {"ntsc_35-1p", 0x66, 1, 0, 0, 24}, {"ntsc_28-1p", 0x68, 1, 0, 0, 24},
    {"ntsc_14-1p", 0x67, 1, 0, 0, 24}, {"ntsc_3-1p", 0x61, 1, 0, 0, 24},
    {"ntsc_2-1p", 0x62, 1, 0, 0, 24},  {"ntsc_1-1p", 0x98, 1, 0, 0, 24},
    {"pal_35-1p", 0x66, 2, 0, 0, 24},  {"pal_28-1p", 0x68, 2, 0, 0, 24},
    {"pal_14-1p", 0x67, 2, 0, 0, 24},  {"pal_3-1p", 0x61, 2, 0, 0, 24},
    {"pal_2-1p", 0x62, 2, 0, 0, 24},   {"pal_1-1p", 0x98, 2, 0, 0, 24},
    {"pal_15-1s_scaled", 0x4E, 2, 320, 240, 24},
    {"ntsc_20-1_scaled", 0x52, 1, 640, 480, 24},
    {"ntsc_20-1_rgb32", 0x52, 1, 0, 0, 32},
};

// Two frames per case: the second field header of a run carries the size
// of the field before it.
const int kFramesPerCase = 2;

// Damaged copies of one case's first frame, decoded after its good frames: a
// field header that libjpeg refuses (no components in the frame header,
// which ends in the library's error exit) and frames cut short.
const char kDamagedCase[] = "ntsc_20-1";
struct DAMAGE {
    const char* name;
    int offset;  // byte changed, or -1
    uint8_t value;
    int size;    // length the frame is cut to, or 0
};
const DAMAGE kDamages[] = {
    {"no_components", 652, 0, 0},
    {"cut_in_header", -1, 0, 400},
    {"cut_in_data", -1, 0, 2000},
};

bool WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

// The picture a case compresses, as the host hands it over: bottom-up BGR
// rows padded to 4 bytes, or 4 bytes per pixel for 32-bit cases.
std::vector<uint8_t> InputPicture(const FRAME_CASE& c, int width, int height, int frame) {
    PICTURE p = MakePicture(frame == 0 ? PICTURE_BARS : PICTURE_LINE_PARITY, width, height,
                            (unsigned)(frame + 1));
    if (c.bitCount == 24) return p.pixels;
    std::vector<uint8_t> out((size_t)width * 4 * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* s = p.pixels.data() + (size_t)y * p.stride + (size_t)x * 3;
            uint8_t* d = out.data() + ((size_t)y * width + x) * 4;
            d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 0;
        }
    return out;
}

struct CODEC {
    DWORD_PTR id = 0;
    LRESULT Send(UINT message, const void* p1, const void* p2) const {
        return DriverProc(id, nullptr, message, (LPARAM)p1, (LPARAM)p2);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: vexa_reference_frames OUTDIR\n");
        return 2;
    }
    std::string out = argv[1];
    mkdir(out.c_str(), 0755);
    mkdir((out + "/inputs").c_str(), 0755);
    mkdir((out + "/frames").c_str(), 0755);
    FILE* manifest = fopen((out + "/cases.txt").c_str(), "w");
    if (!manifest) return 1;

    DriverProc(0, nullptr, DRV_LOAD, 0, 0);
    DriverProc(0, nullptr, DRV_ENABLE, 0, 0);
    CODEC codec;
    codec.id = OpenCodecInstance(DriverProc, ICMODE_COMPRESS | ICMODE_DECOMPRESS);
    if (!codec.id) return 1;

    int written = 0;
    for (const FRAME_CASE& c : kFrameCases) {
        uint8_t state[8] = {'M', 'C', c.code, 0, (uint8_t)c.standard, 0, 0, 0};
        if (DriverProc(codec.id, nullptr, ICM_SETSTATE, (LPARAM)state, sizeof state) != 8) return 1;

        // The case's picture size: the resolution's own unless the case
        // asks for another, which the compressor then scales.
        BITMAPINFOHEADER in;
        memset(&in, 0, sizeof in);
        in.biSize = sizeof in;
        in.biWidth = 720;
        in.biHeight = 486;
        in.biPlanes = 1;
        in.biBitCount = (WORD)c.bitCount;
        in.biCompression = BI_RGB;
        uint8_t format[VEXA_FORMAT_SIZE];
        memset(format, 0, sizeof format);
        if (codec.Send(ICM_COMPRESS_GET_FORMAT, &in, format) != ICERR_OK) {
            printf("reference: %s: compression not available\n", c.name);
            continue;
        }
        const BITMAPINFOHEADER* f = (const BITMAPINFOHEADER*)format;
        int width = c.width ? c.width : f->biWidth;
        int height = c.height ? c.height : f->biHeight;
        in.biWidth = width;
        in.biHeight = height;
        in.biSizeImage = (DWORD)(((width * c.bitCount / 8 + 3) & ~3) * height);

        // The sequence the Windows host sends.
        if (codec.Send(ICM_COMPRESS_GET_FORMAT, &in, nullptr) != VEXA_FORMAT_SIZE) return 1;
        if (codec.Send(ICM_COMPRESS_GET_FORMAT, &in, format) != ICERR_OK) return 1;
        DWORD bufferSize = (DWORD)codec.Send(ICM_COMPRESS_GET_SIZE, &in, format);
        if (codec.Send(ICM_COMPRESS_BEGIN, &in, format) != ICERR_OK) return 1;
        std::vector<std::vector<uint8_t>> frames;
        for (int k = 0; k < kFramesPerCase; ++k) {
            std::vector<uint8_t> picture = InputPicture(c, width, height, k);
            char name[256];
            snprintf(name, sizeof name, "%s/inputs/%s_%d.raw", out.c_str(), c.name, k);
            if (!WriteFile(name, picture.data(), picture.size())) return 1;
            std::vector<uint8_t> frame(bufferSize);
            BITMAPINFOHEADER outFormat = *f;
            DWORD ckid = 0, flags = 0;
            ICCOMPRESS job;
            memset(&job, 0, sizeof job);
            job.dwFlags = ICCOMPRESS_KEYFRAME;
            job.lpbiOutput = &outFormat;
            job.lpOutput = frame.data();
            job.lpbiInput = &in;
            job.lpInput = picture.data();
            job.lpckid = &ckid;
            job.lpdwFlags = &flags;
            job.lFrameNum = k;
            job.dwQuality = 7500;
            if (codec.Send(ICM_COMPRESS, &job, (const void*)sizeof job) != ICERR_OK) return 1;
            frame.resize(outFormat.biSizeImage);
            frames.push_back(frame);
        }
        codec.Send(ICM_COMPRESS_END, nullptr, nullptr);
        char name[256];
        snprintf(name, sizeof name, "%s/frames/%s.fmt", out.c_str(), c.name);
        if (!WriteFile(name, format, sizeof format)) return 1;
        for (size_t k = 0; k < frames.size(); ++k) {
            snprintf(name, sizeof name, "%s/frames/%s_%zu.tqx", out.c_str(), c.name, k);
            if (!WriteFile(name, frames[k].data(), frames[k].size())) return 1;
        }

        // Decompression of the frames just made, into the codec's own RGB
        // format.
        BITMAPINFOHEADER rgb;
        memset(&rgb, 0, sizeof rgb);
        if (codec.Send(ICM_DECOMPRESS_QUERY, format, nullptr) == ICERR_OK &&
            codec.Send(ICM_DECOMPRESS_GET_FORMAT, format, &rgb) == ICERR_OK &&
            codec.Send(ICM_DECOMPRESS_BEGIN, format, &rgb) == ICERR_OK) {
            size_t size = (size_t)((rgb.biWidth * 3 + 3) & ~3) * (size_t)(rgb.biHeight < 0 ? -rgb.biHeight : rgb.biHeight);
            for (size_t k = 0; k < frames.size(); ++k) {
                uint8_t input[VEXA_FORMAT_SIZE];
                memcpy(input, format, sizeof input);
                ((BITMAPINFOHEADER*)input)->biSizeImage = (DWORD)frames[k].size();
                std::vector<uint8_t> pixels(size);
                ICDECOMPRESS job;
                memset(&job, 0, sizeof job);
                job.lpbiInput = (BITMAPINFOHEADER*)input;
                job.lpInput = frames[k].data();
                job.lpbiOutput = &rgb;
                job.lpOutput = pixels.data();
                if (codec.Send(ICM_DECOMPRESS, &job, (const void*)sizeof job) != ICERR_OK) return 1;
                snprintf(name, sizeof name, "%s/frames/%s_%zu.rgb", out.c_str(), c.name, k);
                if (!WriteFile(name, pixels.data(), pixels.size())) return 1;
            }
            if (strcmp(c.name, kDamagedCase) == 0) {
                // Damaged copies of the first frame: what the decoder makes
                // of them, and its answer, must be the same everywhere.
                FILE* results = fopen((out + "/frames/" + c.name + "_damaged.txt").c_str(), "w");
                if (!results) return 1;
                for (const DAMAGE& d : kDamages) {
                    std::vector<uint8_t> frame = frames[0];
                    if (d.offset >= 0) frame[(size_t)d.offset] = d.value;
                    if (d.size > 0) frame.resize((size_t)d.size);
                    uint8_t input[VEXA_FORMAT_SIZE];
                    memcpy(input, format, sizeof input);
                    ((BITMAPINFOHEADER*)input)->biSizeImage = (DWORD)frame.size();
                    std::vector<uint8_t> pixels(size);
                    ICDECOMPRESS job;
                    memset(&job, 0, sizeof job);
                    job.lpbiInput = (BITMAPINFOHEADER*)input;
                    job.lpInput = frame.data();
                    job.lpbiOutput = &rgb;
                    job.lpOutput = pixels.data();
                    long result = (long)codec.Send(ICM_DECOMPRESS, &job, (const void*)sizeof job);
                    fprintf(results, "%s %ld\n", d.name, result);
                    snprintf(name, sizeof name, "%s/frames/%s_damaged_%s.rgb", out.c_str(), c.name, d.name);
                    if (!WriteFile(name, pixels.data(), pixels.size())) return 1;
                }
                fclose(results);
            }
            codec.Send(ICM_DECOMPRESS_END, nullptr, nullptr);
        }
        // The same frames as the fields' own 4:2:2 samples, a UYVY bitmap
        // of the stream's size, which a host asks for by its code.
        BITMAPINFOHEADER uyvy;
        memset(&uyvy, 0, sizeof uyvy);
        uyvy.biCompression = mmioFOURCC('U', 'Y', 'V', 'Y');
        if (codec.Send(ICM_DECOMPRESS_GET_FORMAT, format, &uyvy) == ICERR_OK && uyvy.biBitCount == 16 &&
            codec.Send(ICM_DECOMPRESS_BEGIN, format, &uyvy) == ICERR_OK) {
            for (size_t k = 0; k < frames.size(); ++k) {
                uint8_t input[VEXA_FORMAT_SIZE];
                memcpy(input, format, sizeof input);
                ((BITMAPINFOHEADER*)input)->biSizeImage = (DWORD)frames[k].size();
                std::vector<uint8_t> samples(uyvy.biSizeImage);
                ICDECOMPRESS job;
                memset(&job, 0, sizeof job);
                job.lpbiInput = (BITMAPINFOHEADER*)input;
                job.lpInput = frames[k].data();
                job.lpbiOutput = &uyvy;
                job.lpOutput = samples.data();
                if (codec.Send(ICM_DECOMPRESS, &job, (const void*)sizeof job) != ICERR_OK) return 1;
                snprintf(name, sizeof name, "%s/frames/%s_%zu.uyvy", out.c_str(), c.name, k);
                if (!WriteFile(name, samples.data(), samples.size())) return 1;
            }
            codec.Send(ICM_DECOMPRESS_END, nullptr, nullptr);
        }
        fprintf(manifest, "%s %d %d %d %d %d %d\n", c.name, c.code, c.standard, width, height,
                c.bitCount, kFramesPerCase);
        ++written;
    }
    DriverProc(codec.id, nullptr, DRV_CLOSE, 0, 0);
    fclose(manifest);
    printf("reference: %d cases written to %s\n", written, out.c_str());
    return 0;
}
