// The shared library driven as a careless or hostile host drives it: ids it
// never gave or has closed, open records shorter than their layout, heights
// of INT_MIN, an output header enlarged after the begin. Every buffer the
// host hands over ends at a guard page, so a byte touched beyond what the
// host gave ends the test with a fault.
#include <limits.h>
#include <stddef.h>

#include <memory>

#include "format/codec_format.h"
#include "tests/test_support.h"

namespace {

// mmioFOURCC puts the first character in the lowest byte, which makes this 0x6E585154.
const DWORD kTqxn = mmioFOURCC('T', 'Q', 'X', 'n');

// Each TEST_F gets a new fixture and so a newly loaded library. The tests place what they hand
// over in GuardPageBuffers: reading or writing past the end faults, and Untouched() reports writes
// inside the buffer.
class HostileHostTest : public ::testing::Test {
protected:
    TempConfigHome home;
    LoadedCodec codec;
    // A fatal failure in SetUp keeps the test body from running, so the tests need not check the
    // library again.
    void SetUp() override { ASSERT_TRUE(codec.ok()); }

    // A header record of its own size against a guard page.
    static std::unique_ptr<GuardPageBuffer> Record(const void* record, size_t size) {
        // The codec works on a copy, so the caller's record stays as it was and can serve for
        // comparison. A size smaller than the full record hands over a truncated one.
        std::unique_ptr<GuardPageBuffer> b(new GuardPageBuffer(size));
        memcpy(b->data(), record, size);
        return b;
    }
};

// Sends each message of the table to three bad ids while one real instance is open, then checks
// that this instance still answers.
TEST_F(HostileHostTest, IdsNeverGivenOrClosedAreRefusedWithoutTouchingAnything) {
    const DWORD_PTR live = codec.Open();
    const DWORD_PTR closed = codec.Open();
    ASSERT_NE(live, 0u);
    ASSERT_EQ(codec.Send(closed, DRV_CLOSE), 1);
    struct CASE {
        const char* what;
        UINT message;
        size_t buffer1;  // bytes of a host buffer given as lParam1; 0: value1 instead
        LPARAM value1;
        size_t buffer2;  // likewise lParam2
        LPARAM value2;
        LRESULT expected;
    };
    // Driver messages to a bad id answer 0, ICM messages ICERR_BADHANDLE. The sizes are those a
    // correct call would use, so the id is the one thing wrong with the call.
    const CASE cases[] = {
        {"DRV_CLOSE", DRV_CLOSE, 0, 0, 0, 0, 0},
        {"DRV_QUERYCONFIGURE", DRV_QUERYCONFIGURE, 0, 0, 0, 0, 0},
        {"a driver message of the default procedure", 0x3FFF, 0, 0, 0, 0, 0},
        {"ICM_GETINFO", ICM_GETINFO, sizeof(ICINFO), 0, 0, sizeof(ICINFO), ICERR_BADHANDLE},
        {"ICM_GETSTATE", ICM_GETSTATE, 8, 0, 0, 8, ICERR_BADHANDLE},
        {"ICM_SETSTATE", ICM_SETSTATE, 8, 0, 0, 8, ICERR_BADHANDLE},
        {"ICM_GETDEFAULTQUALITY", ICM_GETDEFAULTQUALITY, 8, 0, 0, 0, ICERR_BADHANDLE},
        {"ICM_ABOUT query", ICM_ABOUT, 0, -1, 0, 0, ICERR_BADHANDLE},
        {"ICM_CONFIGURE query", ICM_CONFIGURE, 0, -1, 0, 0, ICERR_BADHANDLE},
        {"ICM_COMPRESS_QUERY", ICM_COMPRESS_QUERY, 40, 0, 96, 0, ICERR_BADHANDLE},
        {"ICM_COMPRESS_GET_FORMAT", ICM_COMPRESS_GET_FORMAT, 40, 0, 96, 0, ICERR_BADHANDLE},
        {"ICM_COMPRESS_GET_SIZE", ICM_COMPRESS_GET_SIZE, 40, 0, 96, 0, ICERR_BADHANDLE},
        {"ICM_COMPRESS_BEGIN", ICM_COMPRESS_BEGIN, 40, 0, 96, 0, ICERR_BADHANDLE},
        {"ICM_COMPRESS", ICM_COMPRESS, sizeof(ICCOMPRESS), 0, 0, sizeof(ICCOMPRESS), ICERR_BADHANDLE},
        {"ICM_COMPRESS_END", ICM_COMPRESS_END, 0, 0, 0, 0, ICERR_BADHANDLE},
        {"ICM_DECOMPRESS_QUERY", ICM_DECOMPRESS_QUERY, 96, 0, 40, 0, ICERR_BADHANDLE},
        {"ICM_DECOMPRESS_GET_FORMAT", ICM_DECOMPRESS_GET_FORMAT, 96, 0, 40, 0, ICERR_BADHANDLE},
        {"ICM_DECOMPRESS_BEGIN", ICM_DECOMPRESS_BEGIN, 96, 0, 40, 0, ICERR_BADHANDLE},
        {"ICM_DECOMPRESS", ICM_DECOMPRESS, sizeof(ICDECOMPRESS), 0, 0, sizeof(ICDECOMPRESS), ICERR_BADHANDLE},
        {"ICM_DECOMPRESS_END", ICM_DECOMPRESS_END, 0, 0, 0, 0, ICERR_BADHANDLE},
        {"ICM_DRAW_QUERY", ICM_DRAW_QUERY, 0, 0, 0, 0, ICERR_BADHANDLE},
    };
    // The last id is eight off from one that is open, so a check for an exact match has to refuse
    // it.
    const struct {
        const char* what;
        DWORD_PTR id;
    } ids[] = {{"a closed id", closed}, {"an id never given", 0x1234}, {"inside an open instance", live + 8}};
    for (const auto& bad : ids) {
        SCOPED_TRACE(bad.what);
        for (const CASE& c : cases) {
            SCOPED_TRACE(c.what);
            // The buffers hold what no codec may follow: pointers and sizes
            // of 0x5A bytes.
            GuardPageBuffer first(c.buffer1), second(c.buffer2);
            // A buffer size selects a pointer, 0 the plain value. ICM_GETINFO thus gets a buffer
            // and sizeof(ICINFO) as a number, ICM_ABOUT gets -1 and 0, and ICM_COMPRESS_QUERY gets
            // two pointers, to 40 and 96 bytes.
            const LPARAM p1 = c.buffer1 ? (LPARAM)first.data() : c.value1;
            const LPARAM p2 = c.buffer2 ? (LPARAM)second.data() : c.value2;
            EXPECT_EQ(codec.Send(bad.id, c.message, p1, p2), c.expected);
            EXPECT_TRUE(first.Untouched() && second.Untouched());
        }
    }
    // The open instance is untouched by all of it; once closed, it is
    // refused too.
    EXPECT_EQ(codec.Send(live, ICM_GETINFO, 0, 0), (LRESULT)sizeof(ICINFO));
    // The first close succeeds with 1. After it the id gets the same answers as the closed id in
    // the table: 0 for a second close, ICERR_BADHANDLE for an ICM message.
    EXPECT_EQ(codec.Send(live, DRV_CLOSE), 1);
    EXPECT_EQ(codec.Send(live, DRV_CLOSE), 0);
    EXPECT_EQ(codec.Send(live, ICM_DECOMPRESS_END), ICERR_BADHANDLE);
    // The configuration id owns nothing and stays what it was.
    EXPECT_EQ(codec.Send(0xFFFF0000u, DRV_QUERYCONFIGURE), 1);
    EXPECT_EQ(codec.Send(0xFFFF0000u, DRV_CLOSE), 1);
}

TEST_F(HostileHostTest, OpenRecordsAreReadAndWrittenOnlyAsFarAsTheirSizeSays) {
    // The first byte after dwError: a record must reach this far before the codec may store its
    // result there.
    const size_t errorEnd = offsetof(ICOPEN, dwError) + sizeof(LRESULT);
    struct CASE {
        const char* what;
        size_t bytes;  // the record the host hands over
        // What the record claims, which can differ from the bytes handed over. In the first row 8
        // bytes are there but dwSize is 4, so fccType lies outside the record by its own account
        // and the open must fail.
        DWORD dwSize;
        DWORD type;
        bool opens;
        bool errorWritten;
    };
    const CASE cases[] = {
        {"too short for its type", 8, 4, ICTYPE_VIDEO, false, false},
        {"size and type only", 8, 8, ICTYPE_VIDEO, true, false},
        {"size and type only, another type", 8, 8, mmioFOURCC('v', 'i', 'd', 's'), false, false},
        {"up to the error, not including it", offsetof(ICOPEN, dwError), (DWORD)offsetof(ICOPEN, dwError),
         ICTYPE_VIDEO, true, false},
        {"up to the end of the error", errorEnd, (DWORD)errorEnd, ICTYPE_VIDEO, true, true},
        {"the whole record", sizeof(ICOPEN), sizeof(ICOPEN), ICTYPE_VIDEO, true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        ICOPEN full;
        memset(&full, 0, sizeof full);
        full.dwSize = c.dwSize;
        full.fccType = c.type;
        // The 8-byte rows cut this field off, so an open of the video type has to succeed without
        // a handler code.
        full.fccHandler = kTqxn;
        // A value different from ICERR_OK, so an error field that was written can be told from one
        // left alone.
        full.dwError = 12345;
        std::unique_ptr<GuardPageBuffer> record = Record(&full, c.bytes);
        // Id 0, since no instance exists yet; a nonzero answer is the new instance's id.
        const DWORD_PTR id = (DWORD_PTR)codec.Send(0, DRV_OPEN, 0, (LPARAM)record->data());
        EXPECT_EQ(id != 0, c.opens);
        // Everything but the error must come back unchanged. A record that ends before errorEnd is
        // compared whole, for instance 8 bytes; a longer one only up to dwError, which the codec
        // may have changed.
        EXPECT_EQ(memcmp(record->data(), &full, c.bytes < errorEnd ? c.bytes : offsetof(ICOPEN, dwError)), 0);
        if (c.bytes >= errorEnd) {
            LRESULT error;
            // Copied out because the record is placed by its end, against the guard page, so its
            // start need not be aligned for an LRESULT.
            memcpy(&error, record->data() + offsetof(ICOPEN, dwError), sizeof error);
            EXPECT_EQ(error, c.errorWritten ? ICERR_OK : 12345);
        }
        if (id) {
            EXPECT_EQ(codec.Send(id, DRV_CLOSE), 1);
        }
    }
}

// A negative height marks a top-down bitmap, so a codec needs its absolute value. For INT_MIN,
// -2147483648, that value does not fit in an int, and a plain negation would overflow.
TEST_F(HostileHostTest, HeightsOfIntMinAreServedWithoutOverflow) {
    const DWORD_PTR id = codec.Open();
    ASSERT_NE(id, 0u);
    BITMAPINFOHEADER tall = RgbFormat(720, 486);
    tall.biHeight = INT_MIN;
    CODEC_FORMAT stream;
    memset(&stream, 0, sizeof stream);
    BITMAPINFOHEADER normal = RgbFormat(352, 243);
    ASSERT_EQ(codec.Send(id, ICM_COMPRESS_GET_FORMAT, (LPARAM)&normal, (LPARAM)&stream), ICERR_OK);
    // Identical to the valid stream format except for the height, so a refusal can only be due to
    // that.
    CODEC_FORMAT tallStream = stream;
    tallStream.header.biHeight = INT_MIN;

    struct CASE {
        const char* what;
        UINT message;
        const void* first;
        size_t firstBytes;
        size_t secondBytes;  // a buffer for the answer, or 0
        const void* second;  // or a record given
        LRESULT expected;
    };
    // Queries and format requests accept the height, while both compress begins refuse it. The
    // decompress begin accepts it too, which leaves the refusal to the frame sent after the loop.
    const CASE cases[] = {
        {"compress query", ICM_COMPRESS_QUERY, &tall, 40, 0, nullptr, ICERR_OK},
        {"compress format's size", ICM_COMPRESS_GET_FORMAT, &tall, 40, 0, nullptr, 96},
        {"compress format", ICM_COMPRESS_GET_FORMAT, &tall, 40, 96, nullptr, ICERR_OK},
        {"compress begin", ICM_COMPRESS_BEGIN, &tall, 40, 96, &stream, ICERR_BADFORMAT},
        {"compress begin into a tall stream", ICM_COMPRESS_BEGIN, &normal, 40, 96, &tallStream, ICERR_BADFORMAT},
        {"decompress format", ICM_DECOMPRESS_GET_FORMAT, &tallStream, 96, 40, nullptr, ICERR_OK},
        {"decompress begin", ICM_DECOMPRESS_BEGIN, &stream, 96, 40, &tall, ICERR_OK},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<GuardPageBuffer> first = Record(c.first, c.firstBytes);
        std::unique_ptr<GuardPageBuffer> second;
        // Three kinds of lParam2: a copy of a given record, an empty buffer for the answer, or 0.
        // The "compress format's size" row uses 0 and gets the block's size, 96, as its answer.
        if (c.second)
            second = Record(c.second, c.secondBytes);
        else if (c.secondBytes)
            second.reset(new GuardPageBuffer(c.secondBytes));
        EXPECT_EQ(codec.Send(id, c.message, (LPARAM)first->data(), second ? (LPARAM)second->data() : 0), c.expected);
    }

    // A frame into a bitmap of INT_MIN lines is refused and writes nothing.
    ASSERT_EQ(codec.Send(id, ICM_DECOMPRESS_BEGIN, (LPARAM)&stream, (LPARAM)&normal), ICERR_OK);
    // The sequence was begun with the normal bitmap; the tall header arrives only with the frame,
    // so the check at the begin cannot have caught it.
    GuardPageBuffer frame(4096), bitmap(4096);
    CODEC_FORMAT input = stream;
    input.header.biSizeImage = 4096;
    BITMAPINFOHEADER output = tall;
    // With no size given, it has to follow from the dimensions. 2160 bytes a line times 2147483648
    // lines is 1080 times 2^32, which is 0 in 32-bit arithmetic and would pass for a bitmap that
    // fits.
    output.biSizeImage = 0;
    ICDECOMPRESS request;
    memset(&request, 0, sizeof request);
    request.lpbiInput = &input.header;
    request.lpInput = frame.data();
    request.lpbiOutput = &output;
    request.lpOutput = bitmap.data();
    EXPECT_EQ(codec.Send(id, ICM_DECOMPRESS, (LPARAM)&request, sizeof request), ICERR_BADFORMAT);
    EXPECT_TRUE(bitmap.Untouched());
    codec.Send(id, ICM_DECOMPRESS_END);
    codec.Close(id);
}

// A frame is never written beyond the size ICM_COMPRESS_GET_SIZE gave for
// the formats the sequence began with, whatever output header comes with it.
TEST_F(HostileHostTest, OutputHeadersEnlargedAfterTheBeginAreRefused) {
    const DWORD_PTR id = codec.Open();
    ASSERT_NE(id, 0u);
    struct CASE {
        const char* what;
        uint8_t code, standard;  // the resolution, as a state record names it
        int inputWidth, inputHeight;
        int frameWidth, frameHeight;  // the output header of the frame; 0: as begun
        LRESULT expected;
    };
    // Rows with a frame size of 0 x 0 keep the begun header and must succeed. The others enlarge
    // the width, the height or both after the begin and must be refused, even by a single line as
    // in 576 to 577.
    const CASE cases[] = {
        {"15:1s as begun", 0x4E, 1, 352, 243, 0, 0, ICERR_OK},
        {"15:1s, taller", 0x4E, 1, 352, 243, 352, 486, ICERR_BADFORMAT},
        {"15:1s, wider", 0x4E, 1, 352, 243, 360, 243, ICERR_BADFORMAT},
        {"15:1s from a resampled input, larger", 0x4E, 1, 176, 120, 720, 486, ICERR_BADFORMAT},
        {"20:1 as begun, top-down input", 0x52, 2, 720, -576, 0, 0, ICERR_OK},
        {"20:1, taller", 0x52, 2, 720, 576, 720, 577, ICERR_BADFORMAT},
        {"1:1 as begun", 0x97, 1, 720, 486, 0, 0, ICERR_OK},
        {"1:1, larger", 0x97, 1, 720, 486, 1440, 972, ICERR_BADFORMAT},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t state[8] = {'M', 'C', c.code, 0, c.standard, 0, 0, 0};
        // One instance serves the whole table, so each row selects its resolution first; 8 is the
        // number of bytes taken from the record.
        ASSERT_EQ(codec.Send(id, ICM_SETSTATE, (LPARAM)state, sizeof state), 8);
        BITMAPINFOHEADER input = RgbFormat(c.inputWidth, c.inputHeight);
        CODEC_FORMAT begun;
        memset(&begun, 0, sizeof begun);
        ASSERT_EQ(codec.Send(id, ICM_COMPRESS_GET_FORMAT, (LPARAM)&input, (LPARAM)&begun), ICERR_OK);
        const LRESULT bound = codec.Send(id, ICM_COMPRESS_GET_SIZE, (LPARAM)&input, (LPARAM)&begun);
        // Error codes are negative, so this check must come before bound is cast to size_t as a
        // buffer size.
        ASSERT_GT(bound, 0);
        ASSERT_EQ(codec.Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)&begun), ICERR_OK);

        // Changes go into a copy made after the begin, so the codec began with the true format and
        // meets the other size only in the frame's header.
        CODEC_FORMAT frameFormat = begun;
        if (c.frameWidth) {
            frameFormat.header.biWidth = c.frameWidth;
            frameFormat.header.biHeight = c.frameHeight;
        }
        std::unique_ptr<GuardPageBuffer> inputHeader = Record(&input, sizeof input);
        std::unique_ptr<GuardPageBuffer> outputHeader = Record(&frameFormat, sizeof frameFormat);
        // The output buffer is exactly as large as the size the codec promised, so one byte more
        // hits the guard page.
        GuardPageBuffer pixels(input.biSizeImage), out((size_t)bound), flags(sizeof(DWORD));
        // Varied pixels in place of a flat picture. The first term repeats every 256 bytes and the
        // second shifts it by one every 2048: byte 0 is 0, byte 2048 is 14336 + 1, which is 1 in
        // eight bits.
        for (size_t i = 0; i < pixels.size(); ++i) pixels.data()[i] = (uint8_t)(i * 7 + (i >> 11));
        ICCOMPRESS request;
        memset(&request, 0, sizeof request);
        request.lpbiInput = (BITMAPINFOHEADER*)inputHeader->data();
        request.lpInput = pixels.data();
        request.lpbiOutput = (BITMAPINFOHEADER*)outputHeader->data();
        request.lpOutput = out.data();
        request.lpdwFlags = (DWORD*)flags.data();
        EXPECT_EQ(codec.Send(id, ICM_COMPRESS, (LPARAM)&request, sizeof request), c.expected);
        if (c.expected == ICERR_OK) {
            // The codec reports the frame's size in the output header it was handed, so it is read
            // from the guarded copy and not from frameFormat.
            const DWORD written = ((BITMAPINFOHEADER*)outputHeader->data())->biSizeImage;
            EXPECT_GT(written, 0u);
            EXPECT_LE(written, (DWORD)bound);
        } else {
            EXPECT_TRUE(out.Untouched()) << "a refused frame writes nothing";
        }
        // A refused frame does not end the sequence, so the end is due in both cases, and the next
        // row starts with none running.
        EXPECT_EQ(codec.Send(id, ICM_COMPRESS_END), ICERR_OK);
    }
    codec.Close(id);
}

}  // namespace
