// The vexa host, run as a user runs it, in a folder and with codec settings
// of each test's own. What it writes is read back by FFmpeg's own tools
// (ffprobe, ffmpeg and its filters), which are the oracles here.
#pragma once

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

#ifdef VEXA_TOOL_PATH

struct RUN_RESULT {
    int status = -1;
    std::string out, err;
};

inline std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::string text = ReadText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

inline bool Exists(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

inline int LineCount(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return -1;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int d = a[i] - b[i];
        sum += d * d;
    }
    double mse = sum / (double)a.size();
    return mse == 0 ? INFINITY : 10 * log10(255.0 * 255.0 / mse);
}

// The chunks of one stream of an AVI file's "movi" list: offset of the data
// and its size.
struct CHUNK {
    size_t offset;
    uint32_t size;
};
inline std::vector<CHUNK> AviChunks(const std::vector<uint8_t>& file, const char* id = "00dc") {
    std::vector<CHUNK> chunks;
    const uint8_t* d = file.data();
    size_t movi = 0;
    for (size_t i = 12; i + 12 <= file.size() && !movi; ++i)
        if (!memcmp(d + i, "LIST", 4) && !memcmp(d + i + 8, "movi", 4)) movi = i;
    if (!movi) return chunks;
    uint32_t listSize;
    memcpy(&listSize, d + movi + 4, 4);
    size_t end = movi + 8 + listSize;
    for (size_t p = movi + 12; p + 8 <= end && p + 8 <= file.size();) {
        uint32_t size;
        memcpy(&size, d + p + 4, 4);
        if (!memcmp(d + p, id, 4)) chunks.push_back({p + 8, size});
        p += 8 + size + (size & 1);
    }
    return chunks;
}

class VexaTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return config_.path() + "/" + name; }

    RUN_RESULT Shell(const std::string& command, const std::string& input = std::string()) const {
        std::string in = Path("stdin.txt"), out = Path("stdout.txt"), err = Path("stderr.txt");
        WriteBytes(in, std::vector<uint8_t>(input.begin(), input.end()));
        std::string line = "(" + command + ") <'" + in + "' >'" + out + "' 2>'" + err + "'";
        RUN_RESULT r;
        int status = system(line.c_str());
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = ReadText(out);
        r.err = ReadText(err);
        return r;
    }
    static std::string Tool() { return std::string("'") + VEXA_TOOL_PATH + "'"; }
    // A shell prefix that limits a run's memory, where the address
    // sanitizer (which reserves far more address space than any limit) is
    // not in the build.
    static std::string MemoryLimit(long kilobytes) {
#ifdef VEXA_ADDRESS_SANITIZER
        (void)kilobytes;
        return std::string();
#else
        return "ulimit -v " + std::to_string(kilobytes) + "; ";
#endif
    }
    // Every run of vexa is bounded in time, so a run that hangs fails the
    // test instead of stalling it.
    RUN_RESULT Vexa(const std::string& arguments, const std::string& input = std::string()) const {
        return Shell("timeout -k 5 120 " + Tool() + " " + arguments, input);
    }
    void VexaOk(const std::string& arguments, const std::string& input = std::string()) const {
        RUN_RESULT r = Vexa(arguments, input);
        ASSERT_EQ(r.status, 0) << "vexa " << arguments << "\n" << r.err;
    }
    void Ffmpeg(const std::string& arguments) const {
        RUN_RESULT r = Shell("ffmpeg -nostdin -v error -y " + arguments);
        ASSERT_EQ(r.status, 0) << "ffmpeg " << arguments << "\n" << r.err;
    }

    // A source clip made by FFmpeg: smooth moving colour with a band of
    // alternating lines, which a swapped field order turns inside out, as
    // uncompressed RGB.
    std::string MakeSource(int width, int height, int frames, const char* rate = "25") const {
        char name[64];
        snprintf(name, sizeof name, "source-%dx%d.avi", width, height);
        std::string path = Path(name);
        char arguments[1024];
        snprintf(arguments, sizeof arguments,
                 "-f lavfi -i \"nullsrc=size=%dx%d:rate=%s,format=gbrp,geq="
                 "r='if(gt(Y,H*3/4),if(mod(Y,2),60,190),128+100*sin(X/41+N/4)*cos(Y/53))':"
                 "g='if(gt(Y,H*3/4),if(mod(Y,2),70,180),128+90*cos(X/29-Y/37+N/5))':"
                 "b='128+80*sin((X+Y)/61+N/6)'\" -frames:v %d -pix_fmt bgr24 -c:v rawvideo '%s'",
                 width, height, rate, frames, path.c_str());
        Ffmpeg(arguments);
        return path;
    }

    // An interlaced clip whose two fields are a field time apart: a white box
    // on black that moves 10 pixels to the right every field, drawn first in
    // the top lines (tff) or in the bottom lines (bff), and tagged so.
    std::string MakeFieldSource(int width, int height, const char* rate, bool topFirst, int frames) const {
        char name[64];
        snprintf(name, sizeof name, "fields-%dx%d-%s.mkv", width, height, topFirst ? "tff" : "bff");
        std::string path = Path(name);
        // The field time of line Y of frame N: 2N for the first field, 2N+1
        // for the second.
        char t[96];
        snprintf(t, sizeof t, "(2*N+eq(mod(Y\\,2)\\,%d))", topFirst ? 1 : 0);
        char arguments[1024];
        snprintf(arguments, sizeof arguments,
                 "-f lavfi -i \"nullsrc=size=%dx%d:rate=%s,format=gray,geq=lum='if(between(X\\,40+%s*10\\,"
                 "80+%s*10)*between(Y\\,H/8\\,H*7/8)\\,235\\,16)',format=yuv422p\" -frames:v %d -c:v ffv1 "
                 "-field_order %s '%s'",
                 width, height, rate, t, t, frames, topFirst ? "tt" : "bb", path.c_str());
        Ffmpeg(arguments);
        return path;
    }

    // The pictures of any video FFmpeg reads, as packed 24-bit RGB or as
    // grey, with an optional filter first.
    std::vector<uint8_t> RawPictures(const std::string& path, const std::string& before = std::string(),
                                     const std::string& filter = std::string(), const char* pixels = "rgb24") const {
        std::string raw = Path("pictures.raw");
        std::string arguments = before + " -i '" + path + "' " + (filter.empty() ? "" : "-vf " + filter + " ") +
                                "-f rawvideo -pix_fmt " + pixels + " '" + raw + "'";
        RUN_RESULT r = Shell("ffmpeg -nostdin -v error -y " + arguments);
        EXPECT_EQ(r.status, 0) << arguments << "\n" << r.err;
        return ReadBytes(raw);
    }

    // What ffprobe says of a stream ("v:0", "a:0"), as "key=value" lines.
    std::string Probe(const std::string& path, const std::string& entries, const std::string& stream = "v:0") const {
        RUN_RESULT r = Shell("ffprobe -v error -count_packets -select_streams " + stream + " -show_entries stream=" +
                             entries + " -of default=noprint_wrappers=1 '" + path + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    std::string ProbeValue(const std::string& path, const std::string& entry, const std::string& stream = "v:0") const {
        std::string text = Probe(path, entry, stream);
        size_t eq = text.find('=');
        if (eq == std::string::npos) return std::string();
        std::string v = text.substr(eq + 1);
        while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
        return v;
    }

    // The horizontal position of the moving box in every field of a clip, in
    // the order its own field order tag says the fields are shown.
    std::vector<double> FieldPositions(const std::string& path) const {
        int width = atoi(ProbeValue(path, "width").c_str()), height = atoi(ProbeValue(path, "height").c_str());
        std::string order = ProbeValue(path, "field_order");
        bool topFirst = order == "tt" || order == "tb";
        std::vector<uint8_t> grey = RawPictures(path, "", "", "gray");
        std::vector<double> positions;
        size_t size = (size_t)width * height;
        for (size_t f = 0; size && f + size <= grey.size(); f += size) {
            double at[2];
            for (int parity = 0; parity < 2; ++parity) {
                double sum = 0, count = 0;
                for (int y = parity; y < height; y += 2)
                    for (int x = 0; x < width; ++x)
                        if (grey[f + (size_t)y * width + x] > 128) {
                            sum += x;
                            ++count;
                        }
                at[parity] = count ? sum / count : -1;
            }
            positions.push_back(topFirst ? at[0] : at[1]);
            positions.push_back(topFirst ? at[1] : at[0]);
        }
        return positions;
    }

    // A sound clip: a sine that changes pitch every half second, so that a
    // shifted or cut track is seen.
    std::string MakeSound(double seconds, int rate, int channels, const char* codec, const char* name) const {
        std::string path = Path(name);
        char arguments[512];
        snprintf(arguments, sizeof arguments,
                 "-f lavfi -i \"aevalsrc='0.4*sin(2*PI*t*(300+200*floor(2*t)))':s=%d:c=%s:d=%.3f\" -c:a %s '%s'", rate,
                 channels == 1 ? "mono" : "stereo", seconds, codec, path.c_str());
        Ffmpeg(arguments);
        return path;
    }

    // The sound of a file as 16-bit samples.
    std::vector<int16_t> Samples(const std::string& path, const std::string& stream = "0:a:0") const {
        std::string raw = Path("samples.raw");
        RUN_RESULT r = Shell("ffmpeg -nostdin -v error -y -i '" + path + "' -map " + stream +
                             " -f s16le -acodec pcm_s16le '" + raw + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<uint8_t> bytes = ReadBytes(raw);
        std::vector<int16_t> samples(bytes.size() / 2);
        if (!samples.empty()) memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    TempConfigHome config_;
};

#endif
