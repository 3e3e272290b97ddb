// Hosts that skip steps or send messages out of order: every call gets an
// answer, nothing crashes, nothing leaks.
#include <string.h>

#include "tests/pictures.h"
#include "tests/test_support.h"

namespace {


// One host: the library, one open instance and the buffers of a sequence of
// "20:1(NTSC)" frames of a 720 x 486 picture.
struct HOST {
    // Members are constructed in this order and destroyed in reverse, so the configuration home
    // exists before codec is built and is still there while codec is torn down.
    TempConfigHome home;
    LoadedCodec codec;
    DWORD_PTR id = 0;
    BITMAPINFOHEADER input = RgbFormat(720, 486);
    // Holds the 96-byte format block the codec answers with, larger than a bare BITMAPINFOHEADER
    // of 40 bytes. Its contents are indeterminate until the constructor's ICM_COMPRESS_GET_FORMAT
    // fills it.
    uint8_t format[96];
    std::vector<uint8_t> frame;
    PICTURE picture = MakePicture(PICTURE_LINE_PARITY, 720, 486);
    BITMAPINFOHEADER output = RgbFormat(720, 486);
    // A line is 720 * 3 = 2160 bytes, already a multiple of 4, so the bitmap needs no line
    // padding.
    std::vector<uint8_t> bitmap = std::vector<uint8_t>(720 * 3 * 486);

    // The order matters: the state record selects the resolution, the format block is then made
    // under it, and the frame buffer is sized from that block. gtest's ASSERT macros cannot be
    // used in a constructor, so the tests check codec.ok() and, where they need it, id themselves.
    HOST() {
        id = codec.Open();
        // Byte 2 is the resolution's code, 0x52 for 20:1, and byte 4 the standard, 1 for NTSC.
        const uint8_t state[8] = {'M', 'C', 0x52, 0, 1, 0, 0, 0};
        codec.Send(id, ICM_SETSTATE, (LPARAM)state, 8);
        codec.Send(id, ICM_COMPRESS_GET_FORMAT, (LPARAM)&input, (LPARAM)format);
        frame.resize((size_t)codec.Send(id, ICM_COMPRESS_GET_SIZE, (LPARAM)&input, (LPARAM)format));
    }
    LRESULT BeginCompress() { return codec.Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)format); }
    // Sends one frame without checking that a sequence was begun, so the table can also use it out
    // of order. The output header is format itself: the frame size the codec stores in biSizeImage
    // remains there for a later Decompress.
    LRESULT Compress(BITMAPINFOHEADER* in = nullptr) {
        ICCOMPRESS request;
        memset(&request, 0, sizeof request);
        DWORD flags = 0, ckid = 0;
        request.lpbiInput = in ? in : &input;
        request.lpInput = picture.pixels.data();
        request.lpbiOutput = (BITMAPINFOHEADER*)format;
        request.lpOutput = frame.data();
        request.lpdwFlags = &flags;
        request.lpckid = &ckid;
        return codec.Send(id, ICM_COMPRESS, (LPARAM)&request, sizeof request);
    }
    LRESULT BeginDecompress() { return codec.Send(id, ICM_DECOMPRESS_BEGIN, (LPARAM)format, (LPARAM)&output); }
    // Decodes whatever frame and format hold at the moment. Before a successful Compress that is a
    // buffer with no picture in it, which the table uses as a case of its own.
    LRESULT Decompress() {
        ICDECOMPRESS request;
        memset(&request, 0, sizeof request);
        request.lpbiInput = (BITMAPINFOHEADER*)format;
        request.lpInput = frame.data();
        request.lpbiOutput = &output;
        request.lpOutput = bitmap.data();
        return codec.Send(id, ICM_DECOMPRESS, (LPARAM)&request, sizeof request);
    }
};

// Each row is a list of messages with the answer expected to each. The steps of a row share one
// HOST, so a step meets the state its predecessors left behind.
TEST(HostSequences, TableOfSequences) {
    struct STEP {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; what a step
        // needs has to come through host.
        LRESULT (*run)(HOST& host);
        LRESULT expected;
    };
    struct SEQUENCE {
        const char* what;
        std::vector<STEP> steps;
    };
    const std::vector<SEQUENCE> sequences = {
        {"frames without any end",
         {{"begin", [](HOST& h) { return h.BeginCompress(); }, ICERR_OK},
          {"frame", [](HOST& h) { return h.Compress(); }, ICERR_OK},
          {"second begin", [](HOST& h) { return h.BeginCompress(); }, ICERR_OK},
          {"frame", [](HOST& h) { return h.Compress(); }, ICERR_OK},
          {"close mid-sequence", [](HOST& h) { return h.codec.Send(h.id, DRV_CLOSE); }, 1}}},
        {"compress after a refused begin",
         {{"refused begin",
           [](HOST& h) {
               // The format block is the valid one from the constructor, so the 8-bit input is
               // what the begin has to refuse. The frame after it must then find no sequence
               // running.
               BITMAPINFOHEADER eight = RgbFormat(720, 486, 8);
               return h.codec.Send(h.id, ICM_COMPRESS_BEGIN, (LPARAM)&eight, (LPARAM)h.format);
           },
           ICERR_BADFORMAT},
          {"frame", [](HOST& h) { return h.Compress(); }, ICERR_BADFORMAT},
          {"end", [](HOST& h) { return h.codec.Send(h.id, ICM_COMPRESS_END); }, ICERR_OK}}},
        {"decompression begun on a compressing instance",
         {{"begin compress", [](HOST& h) { return h.BeginCompress(); }, ICERR_OK},
          {"frame", [](HOST& h) { return h.Compress(); }, ICERR_OK},
          {"begin decompress", [](HOST& h) { return h.BeginDecompress(); }, ICERR_OK},
          {"decompress", [](HOST& h) { return h.Decompress(); }, ICERR_OK},
          {"frame again", [](HOST& h) { return h.Compress(); }, ICERR_OK},
          {"end decompress", [](HOST& h) { return h.codec.Send(h.id, ICM_DECOMPRESS_END); }, ICERR_OK},
          {"frame after", [](HOST& h) { return h.Compress(); }, ICERR_OK},
          {"close", [](HOST& h) { return h.codec.Send(h.id, DRV_CLOSE); }, 1}}},
        {"ends without begins, frames without begin",
         {{"compress end", [](HOST& h) { return h.codec.Send(h.id, ICM_COMPRESS_END); }, ICERR_OK},
          {"decompress end", [](HOST& h) { return h.codec.Send(h.id, ICM_DECOMPRESS_END); }, ICERR_OK},
          {"compress frame", [](HOST& h) { return h.Compress(); }, ICERR_BADFORMAT},
          // Nothing was compressed: the frame buffer holds no picture.
          {"decompress frame", [](HOST& h) { return h.Decompress(); }, ICERR_BADFORMAT}}},
        {"null records and formats",
         {{"compress null", [](HOST& h) { return h.codec.Send(h.id, ICM_COMPRESS, 0, 0); }, ICERR_BADFORMAT},
          {"begin then compress null",
           [](HOST& h) {
               // With a sequence begun first, the refusal below has to come from the null record
               // and not from a missing begin.
               h.BeginCompress();
               return h.codec.Send(h.id, ICM_COMPRESS, 0, 0);
           },
           ICERR_BADFORMAT},
          {"decompress null", [](HOST& h) { return h.codec.Send(h.id, ICM_DECOMPRESS, 0, 0); }, ICERR_BADFORMAT},
          {"compress query null", [](HOST& h) { return h.codec.Send(h.id, ICM_COMPRESS_QUERY, 0, 0); },
           ICERR_BADFORMAT},
          {"compress format null", [](HOST& h) { return h.codec.Send(h.id, ICM_COMPRESS_GET_FORMAT, 0, 0); },
           ICERR_BADFORMAT},
          {"compress begin null", [](HOST& h) { return h.codec.Send(h.id, ICM_COMPRESS_BEGIN, 0, 0); },
           ICERR_BADFORMAT},
          {"decompress query null", [](HOST& h) { return h.codec.Send(h.id, ICM_DECOMPRESS_QUERY, 0, 0); },
           ICERR_BADFORMAT},
          {"decompress begin null", [](HOST& h) { return h.codec.Send(h.id, ICM_DECOMPRESS_BEGIN, 0, 0); },
           ICERR_BADFORMAT}}},
    };
    for (const SEQUENCE& sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        // A fresh library and instance for each row, so settings and sequences of one row do not
        // leak into the next.
        HOST host;
        ASSERT_TRUE(host.codec.ok());
        ASSERT_NE(host.id, 0u);
        bool closed = false;
        for (const STEP& step : sequence.steps) {
            SCOPED_TRACE(step.what);
            // EXPECT lets the remaining steps run after a mismatch; the two traces name the row
            // and the step.
            EXPECT_EQ(step.run(host), step.expected);
            // Closing steps are recognized by name: "close" and "close mid-sequence" both match on
            // their first five characters. A new step that sends DRV_CLOSE must start its name the
            // same way, or the id is closed a second time below.
            closed = closed || strncmp(step.what, "close", 5) == 0;
        }
        if (!closed) host.codec.Close(host.id);
    }
}

// A host that unloads the library with instances open, one of them in the
// middle of a sequence with a scratch picture: the unload releases them
// (the leak checker of the sanitizer build sees to it).
TEST(HostSequences, UnloadWithInstancesOpen) {
    HOST host;
    ASSERT_TRUE(host.codec.ok());
    // Half of 720 x 486 in each direction, while the format block was asked for with the full
    // size, so the begin has two different sizes to bring together.
    BITMAPINFOHEADER small = RgbFormat(360, 243);
    ASSERT_EQ(host.codec.Send(host.id, ICM_COMPRESS_BEGIN, (LPARAM)&small, (LPARAM)host.format), ICERR_OK);
    DWORD_PTR second = host.codec.Open();
    ASSERT_NE(second, 0u);
    BITMAPINFOHEADER larger = RgbFormat(1440, 972);
    host.output = larger;
    host.bitmap.resize(1440 * 3 * 972);
    // The second instance decompresses to twice the width and height and is also left without an
    // end or a close.
    host.codec.Send(second, ICM_DECOMPRESS_BEGIN, (LPARAM)host.format, (LPARAM)&larger);
    // The id is dropped at once, so nothing but the unload can release this third instance.
    host.codec.Open();
    // The library is unloaded when host goes out of scope.
}

}  // namespace

namespace {

// After a host has compressed and decompressed and unloaded the library,
// nothing keeps it in the process: the next load starts afresh (its attach
// hook reads the settings again).
TEST(HostSequences, LibraryLeavesTheProcessWhenUnloaded) {
    {
        // The inner block ends the host's life, and with it the library's, before the lookup
        // below.
        HOST host;
        ASSERT_TRUE(host.codec.ok());
        ASSERT_EQ(host.BeginCompress(), ICERR_OK);
        ASSERT_EQ(host.Compress(), ICERR_OK);
        ASSERT_EQ(host.Decompress(), ICERR_OK);
        host.codec.Close(host.id);
    }
    // RTLD_NOLOAD loads nothing: it gives a handle if the library is still resident and null if it
    // is gone.
    void* resident = dlopen(VEXA_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(resident, nullptr);
    // A successful lookup adds a reference even with RTLD_NOLOAD, so it is given back.
    if (resident) dlclose(resident);
}

}  // namespace
