// The frame verdict: after each ICM_DECOMPRESS the codec tells a host that
// asks (its own message) whether the coded data inside the frame's fields
// was corrupt. Whole frames of this codec and of other producers (stock
// libjpeg, FFmpeg's encoder) are never called damaged; damaged ones are,
// with the field and the fault, while ICM_DECOMPRESS still answers
// ICERR_OK with the picture it decoded.
#include <stddef.h>

#include <functional>
#include <random>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "decompress/frame_verdict.h"
#include "host/frame_check.h"
#include "tests/compress_support.h"
#include "tests/decoder_fixture.h"
#include "vexacodec/vexacodec.h"

// The public header's record is the codec's own, value for value.
static_assert(VEXA_ICM_GET_FRAME_VERDICT == ICM_VEXA_GET_FRAME_VERDICT, "one message number");
// The codec fills the record through its own type and a host reads it through the public one, so
// the sizes must agree first and the offsets below after them. A member added or moved in only one
// of the two headers stops the build here rather than shifting what a host reads.
static_assert(sizeof(VEXA_FRAME_VERDICT) == sizeof(FRAME_VERDICT), "one record");
static_assert(sizeof(VEXA_FIELD_VERDICT) == sizeof(FIELD_VERDICT), "one record");
static_assert(offsetof(VEXA_FRAME_VERDICT, dwDamagedFields) == offsetof(FRAME_VERDICT, damagedFields), "one record");
static_assert(offsetof(VEXA_FRAME_VERDICT, field) == offsetof(FRAME_VERDICT, field), "one record");
static_assert(offsetof(VEXA_FIELD_VERDICT, dwLine) == offsetof(FIELD_VERDICT, line), "one record");
static_assert(offsetof(VEXA_FIELD_VERDICT, dwDecoded) == offsetof(FIELD_VERDICT, decoded), "one record");
// Tests here compare dwDamage with the public names although the codec stores its own constants,
// so the two lists have to agree value by value.
static_assert(VEXA_FIELD_BAD_CODE == FIELD_BAD_CODE && VEXA_FIELD_DATA_ENDS_EARLY == FIELD_DATA_ENDS_EARLY &&
                  VEXA_FIELD_DATA_LEFT_OVER == FIELD_DATA_LEFT_OVER && VEXA_FIELD_PAST_ITS_END == FIELD_PAST_ITS_END &&
                  VEXA_FIELD_WRONG_MARKER == FIELD_WRONG_MARKER &&
                  VEXA_FIELD_DECODER_STOPPED == FIELD_DECODER_STOPPED &&
                  VEXA_FIELD_NO_END_MARK == FIELD_NO_END_MARK && VEXA_FIELD_OUTSIDE_FRAME == FIELD_OUTSIDE_FRAME,
              "one list of faults");

namespace {

// Each Decode is a complete sequence on the fixture's open instance: begin, one frame, verdict,
// end. Calls can therefore follow one another on the same id with different formats, and a damaged
// frame can be followed by a whole one.
class FrameVerdictTest : public DecoderTest {
protected:
    // One frame through a host's sequence, then the verdict asked for.
    VEXA_FRAME_VERDICT Decode(const CODEC_FORMAT& format, const std::vector<uint8_t>& frame, LRESULT* result = nullptr) {
        // The output has the coded frame's own size.
        const int width = format.header.biWidth, height = format.header.biHeight;
        EXPECT_EQ(BeginDecoding(id, format, width, height), ICERR_OK);
        PICTURE bitmap = BlankBitmap(width, height, 0xAB);
        LRESULT r = DecodeThroughDriver(id, format, frame, &bitmap);
        if (result) *result = r;
        VEXA_FRAME_VERDICT verdict;
        // The verdict is read between the frame and ICM_DECOMPRESS_END, so no test depends on it
        // lasting beyond the end of the sequence.
        EXPECT_TRUE(ReadFrameVerdict(DriverProc, id, &verdict));
        DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0);
        return verdict;
    }
};

// Maps a choice, counted from 1 to CHOICE_COUNT, to its row of the resolution table. The standard
// has to go into the search with the code, because one code can stand for two rows: 20:1 has code
// 0x52 in both NTSC and PAL.
const RESOLUTION_ENTRY& ChoiceRow(int choice) {
    const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
    return g_ResolutionTable[FindResolutionByCode((int)c.code, strcmp(c.standard, "NTSC") == 0)];
}

std::string ChoiceName(int choice) {
    char name[32];
    FormatChoiceDisplayName(choice, name, sizeof name);
    return name;
}

// A field of a picture's lines coded by FFmpeg's own MJPEG encoder (4:2:2,
// full-range samples, as it writes them into AVI files), with the "AVI1"
// segment the stream's frames carry in front of its own segments.
std::vector<uint8_t> FfmpegField(const PICTURE& picture, const std::vector<int>& lines, int blank, int width) {
    // An FFmpeg built without this encoder gives an empty vector, which the caller's ASSERT_FALSE
    // reports. The same empty result stands for every later failure in this function.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return {};
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = width;
    context->height = blank + (int)lines.size();
    context->pix_fmt = AV_PIX_FMT_YUVJ422P;
    context->time_base = {1, 25};
    // This flag makes the encoder work at a fixed quantiser instead of aiming at a bit rate.
    // global_quality is in lambda units, so FF_QP2LAMBDA * 4 means quantiser 4, and the frame
    // carries the same value below.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * 4;
    std::vector<uint8_t> jpeg;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // A failure to open, send or receive skips the rest but still reaches the frees below, so no
    // path leaves early with the context, frame or packet allocated.
    if (avcodec_open2(context, codec, nullptr) == 0) {
        frame->width = context->width;
        frame->height = context->height;
        frame->format = context->pix_fmt;
        frame->quality = context->global_quality;
        // Width, height and format must be set before this call, which allocates the planes from
        // them. It also chooses linesize, which may be larger than the width, so the samples below
        // are addressed by linesize.
        av_frame_get_buffer(frame, 0);
        for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < width; ++x) {
                // A null rgb marks a blank line above the picture. Its three components are then
                // taken as 16, which gives a dark grey with both chroma samples near 128.
                const uint8_t* rgb = y < blank ? nullptr : picture.At(x, lines[(size_t)(y - blank)]);
                // Bitmaps are blue, green, red.
                double r = rgb ? rgb[2] : 16, g = rgb ? rgb[1] : 16, b = rgb ? rgb[0] : 16;
                // Full-range weights that add up to 1, to suit the YUVJ format; video-range
                // samples would not match what the format announces.
                frame->data[0][(size_t)y * frame->linesize[0] + x] = (uint8_t)(0.299 * r + 0.587 * g + 0.114 * b);
                // 4:2:2 halves the chroma across but not down, so every line has chroma and each
                // pair of pixels shares one sample. It comes from the even pixel without
                // averaging: x = 6 fills column 3, x = 7 fills nothing.
                if (x % 2 == 0) {
                    frame->data[1][(size_t)y * frame->linesize[1] + x / 2] =
                        (uint8_t)(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
                    frame->data[2][(size_t)y * frame->linesize[2] + x / 2] =
                        (uint8_t)(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
                }
            }
        // One frame in gives one packet out without flushing, since each MJPEG frame is coded by
        // itself. The bytes are copied into jpeg because the packet is freed just below.
        if (avcodec_send_frame(context, frame) == 0 && avcodec_receive_packet(context, packet) == 0)
            jpeg.assign(packet->data, packet->data + packet->size);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    // An empty result is returned as it is; putting the segment in front of it would make a failed
    // encode look like a field.
    return jpeg.empty() ? jpeg : WithAvi1Segment(jpeg);
}

// Walks through the message's answers in turn: a null pointer asks for the record's size, a size
// one byte short is refused, and a full-sized record is filled.
TEST_F(FrameVerdictTest, TheMessageAnswersItsSizeAndRefusesShortRecords) {
    EXPECT_EQ(DriverProc(id, nullptr, VEXA_ICM_GET_FRAME_VERDICT, 0, 0), (LRESULT)sizeof(VEXA_FRAME_VERDICT));
    VEXA_FRAME_VERDICT verdict;
    // The pattern shows whether the refused call wrote anything: dwFields must still read
    // 0x5A5A5A5A afterwards.
    memset(&verdict, 0x5A, sizeof verdict);
    EXPECT_EQ(DriverProc(id, nullptr, VEXA_ICM_GET_FRAME_VERDICT, (LPARAM)&verdict, sizeof verdict - 1),
              ICERR_BADSIZE);
    EXPECT_EQ(verdict.dwFields, 0x5A5A5A5Au);
    // Before any frame: none decoded.
    ASSERT_EQ(DriverProc(id, nullptr, VEXA_ICM_GET_FRAME_VERDICT, (LPARAM)&verdict, sizeof verdict), ICERR_OK);
    EXPECT_EQ(verdict.dwFields, 0u);
    EXPECT_EQ(verdict.dwDamagedFields, 0u);
    // An id that is not open, and the configuration open, have no verdict.
    EXPECT_EQ(DriverProc(id + 1, nullptr, VEXA_ICM_GET_FRAME_VERDICT, (LPARAM)&verdict, sizeof verdict),
              ICERR_BADHANDLE);
    // Opening with a null lParam gives the configuration instance, which is a valid id but decodes
    // nothing. That is why it answers ICERR_UNSUPPORTED where an id that is not open answers
    // ICERR_BADHANDLE.
    DWORD_PTR configuration = (DWORD_PTR)DriverProc(0, nullptr, DRV_OPEN, 0, 0);
    EXPECT_EQ(DriverProc(configuration, nullptr, VEXA_ICM_GET_FRAME_VERDICT, (LPARAM)&verdict, sizeof verdict),
              ICERR_UNSUPPORTED);
    DriverProc(configuration, nullptr, DRV_CLOSE, 0, 0);
}

// Every choice's own frames, of pictures with sharp edges and noise, and
// other producers' fields, decode whole.
TEST_F(FrameVerdictTest, WholeFramesOfEveryProducerAreNeverCalledDamaged) {
    for (int choice = 1; choice <= CHOICE_COUNT; ++choice) {
        SCOPED_TRACE(ChoiceName(choice));
        const RESOLUTION_ENTRY& e = ChoiceRow(choice);
        // Bars bring hard edges and noise brings dense coded data, the two kinds of content most
        // likely to make a strict check call a whole field damaged.
        for (PICTURE_KIND kind : {PICTURE_BARS, PICTURE_NOISE}) {
            COMPRESSED_FRAME made = CompressThroughDriver(id, choice, MakePicture(kind, e.width, e.fieldsPerFrame * e.fieldHeight, 3));
            ASSERT_FALSE(made.bytes.empty());
            LRESULT result;
            VEXA_FRAME_VERDICT v = Decode(made.format, made.bytes, &result);
            EXPECT_EQ(result, ICERR_OK);
            // The number of fields must be right as well: a verdict that had looked at no field
            // would also report no damage.
            EXPECT_EQ(v.dwFields, (DWORD)e.fieldsPerFrame);
            EXPECT_EQ(v.dwDamagedFields, 0u) << FrameVerdictText(v);
        }
    }
    // These codes cover both frame shapes: the NTSC row of 0x52 has two fields, the PAL rows of
    // 0x4E and 0x66 have one.
    for (int code : {0x52, 0x4E, 0x66}) {
        for (bool ntsc : {true, false}) {
            const int row = RowOf(code, ntsc);
            const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
            SCOPED_TRACE(e.name);
            PICTURE picture = MakePicture(PICTURE_NOISE, e.width, e.fieldsPerFrame * e.fieldHeight, 7);
            std::vector<uint8_t> ffmpeg;
            // Fields are numbered from 1 and joined without a gap, each with its own "AVI1"
            // segment, to form one frame. The row's extraLines go in as blank lines on top of each
            // field.
            for (int field = 1; field <= e.fieldsPerFrame; ++field) {
                std::vector<uint8_t> f = FfmpegField(picture, FieldLines(row, field), e.extraLines, e.width);
                ASSERT_FALSE(f.empty());
                ffmpeg.insert(ffmpeg.end(), f.begin(), f.end());
            }
            for (const std::vector<uint8_t>& frame : {StockJpegFrame(row, picture), ffmpeg}) {
                VEXA_FRAME_VERDICT v = Decode(StreamFormat(row), frame);
                EXPECT_EQ(v.dwFields, (DWORD)e.fieldsPerFrame);
                EXPECT_EQ(v.dwDamagedFields, 0u) << FrameVerdictText(v);
            }
        }
    }
}

// Damage inside intact markers: each case names the field and the fault the
// verdict must give, and the frame still answers ICERR_OK.
TEST_F(FrameVerdictTest, DamageInsideTheFieldsIsNamedWithItsField) {
    // Choices start at 1, so 0 stands for not found.
    const int choice20 = [] {
        for (int c = 1; c <= CHOICE_COUNT; ++c)
            if (g_ResolutionChoices[c].code == 0x52 && strcmp(g_ResolutionChoices[c].standard, "NTSC") == 0) return c;
        return 0;
    }();
    const RESOLUTION_ENTRY& e = ChoiceRow(choice20);
    COMPRESSED_FRAME made = CompressThroughDriver(id, choice20, MakePicture(PICTURE_BARS, e.width, 2 * e.fieldHeight, 2));
    ASSERT_FALSE(made.bytes.empty());
    // Every case damages its own copy of this frame, and the untouched original is decoded again
    // after the loop.
    const std::vector<uint8_t> good = made.bytes;
    // The first field's size is also the offset at which field 2 starts. The cases use n1 in that
    // sense: n1 - 2 is the end marker of field 1, and n1 + 676 + 600 lies within the coded data of
    // field 2.
    const size_t n1 = Avi1Size(good);
    ASSERT_GT(n1, 2000u);
    ASSERT_LT(n1, good.size());
    // fields is a bit mask, 1 for field 1 and 2 for field 2. fault stays 0 where the first fault
    // depends on how the damaged bits happen to decode; where the damage fixes it, as with an FF
    // D9 end marker written into the middle of the data, the exact fault is required.
    struct CASE {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        DWORD fields;  // bits of the damaged fields
        DWORD fault;   // the first fault of the first damaged field; 0: any
    } cases[] = {
        {"field 2's data: a marker in the middle", [&](std::vector<uint8_t>& f) { f[n1 + 676 + 600] = 0xFF; f[n1 + 677 + 600] = 0xD9; }, 2, VEXA_FIELD_DATA_ENDS_EARLY},
        {"field 1's data: 4 KiB zeroed",
         [&](std::vector<uint8_t>& f) { std::fill(f.begin() + 1000, f.begin() + 1000 + 4096, 0); }, 1, 0},
        {"field 1's end marker zeroed: its data runs into field 2",
         [&](std::vector<uint8_t>& f) { f[n1 - 2] = 0; f[n1 - 1] = 0; }, 1, 0},
        {"the frame cut inside field 2", [&](std::vector<uint8_t>& f) { f.resize(n1 + (f.size() - n1) / 2); }, 2,
         VEXA_FIELD_DATA_ENDS_EARLY},
        {"field 2 beyond the frame", [&](std::vector<uint8_t>& f) { f.resize(n1); }, 2, VEXA_FIELD_OUTSIDE_FRAME},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> frame = good;
        c.damage(frame);
        LRESULT result;
        VEXA_FRAME_VERDICT v = Decode(made.format, frame, &result);
        // Damage is reported only through the verdict; the decompress message itself must still
        // succeed.
        EXPECT_EQ(result, ICERR_OK);
        EXPECT_EQ(v.dwFields, 2u);
        EXPECT_EQ(v.dwDamagedFields, c.fields) << FrameVerdictText(v);
        // Picks the lowest damaged field: mask 2 has bit 0 clear and gives field[1], mask 1 gives
        // field[0].
        const VEXA_FIELD_VERDICT& first = v.field[c.fields & 1 ? 0 : 1];
        if (c.fault) EXPECT_EQ(first.dwDamage, c.fault) << FrameVerdictText(v);
        EXPECT_GE(first.dwFaults, 1u);
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // text begins with this field's name.
        EXPECT_EQ(FrameVerdictText(v).rfind(c.fields & 1 ? "field 1: " : "field 2: ", 0), 0u) << FrameVerdictText(v);
    }
    // The next whole frame on the same instance is whole again.
    EXPECT_EQ(Decode(made.format, good).dwDamagedFields, 0u);

    // Into 4:2:2 samples (UYVY) the same decoder gives the same verdict.
    BITMAPINFOHEADER uyvy;
    // The shared Decode helper writes into an RGB bitmap, so the UYVY sequence is spelled out here
    // message by message.
    memset(&uyvy, 0, sizeof uyvy);
    uyvy.biSize = sizeof uyvy;
    uyvy.biWidth = e.width;
    uyvy.biHeight = 2 * e.fieldHeight;
    uyvy.biPlanes = 1;
    uyvy.biBitCount = 16;
    uyvy.biCompression = mmioFOURCC('U', 'Y', 'V', 'Y');
    // UYVY packs two pixels into four bytes, so a line of 720 pixels takes 1440. This size also
    // allocates the sample buffer below.
    uyvy.biSizeImage = (DWORD)(uyvy.biWidth * 2 * uyvy.biHeight);
    ASSERT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_BEGIN, (LPARAM)&made.format, (LPARAM)&uyvy), ICERR_OK);
    // Both frames go through a single begin, the whole one first, so the verdict has to change
    // from no damage to field 1 within one sequence.
    for (bool damaged : {false, true}) {
        std::vector<uint8_t> frame = good;
        if (damaged) std::fill(frame.begin() + 1000, frame.begin() + 1000 + 4096, 0);
        CODEC_FORMAT input = made.format;
        // The header must state the length of the frame being passed.
        input.header.biSizeImage = (DWORD)frame.size();
        std::vector<uint8_t> samples(uyvy.biSizeImage);
        ICDECOMPRESS request;
        memset(&request, 0, sizeof request);
        request.lpbiInput = &input.header;
        request.lpInput = frame.data();
        request.lpbiOutput = &uyvy;
        request.lpOutput = samples.data();
        ASSERT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS, (LPARAM)&request, sizeof request), ICERR_OK);
        VEXA_FRAME_VERDICT v;
        ASSERT_TRUE(ReadFrameVerdict(DriverProc, id, &v));
        EXPECT_EQ(v.dwFields, 2u);
        EXPECT_EQ(v.dwDamagedFields, damaged ? 1u : 0u) << FrameVerdictText(v);
    }
    DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0);
}

// One-byte flips anywhere in the coded data: every frame FFmpeg's decoder
// refuses when told to stop at the first error (-err_detect explode) is
// called damaged here too, and no whole frame is.
TEST_F(FrameVerdictTest, FlippedBytesFfmpegRefusesAreCalledDamaged) {
    // The PAL rows of these codes have one field a frame, so the whole frame is a single JPEG that
    // can be handed to FFmpeg as it stands.
    for (int code : {0x4E, 0x66}) {
        const int row = RowOf(code, false);
        const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
        SCOPED_TRACE(e.name);
        PICTURE picture = MakePicture(PICTURE_GRADIENT, e.width, e.fieldHeight, 4);
        int choice = 0;
        for (int c = 1; c <= CHOICE_COUNT; ++c)
            if ((int)g_ResolutionChoices[c].code == code && strcmp(g_ResolutionChoices[c].standard, "PAL") == 0) choice = c;
        COMPRESSED_FRAME made = CompressThroughDriver(id, choice, picture);
        ASSERT_FALSE(made.bytes.empty());
        // A fixed seed, and a generator whose output the C++ standard defines, flip the same bits
        // in every run, so a failing byte offset can be reproduced.
        std::mt19937 random(11);
        const int logLevel = av_log_get_level();
        // FFmpeg's log level belongs to the whole process, so it is saved above and put back after
        // the trials; the flipped frames would otherwise fill the log with errors.
        av_log_set_level(AV_LOG_QUIET);
        int refused = 0, called = 0;
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<uint8_t> frame = made.bytes;
            // Leaves the first 676 and the last 8 bytes alone. In a frame of 10000 bytes the
            // remainder is at most 9315, so the flip falls between 676 and 9991.
            const size_t at = 676 + random() % (frame.size() - 676 - 8);
            // Exclusive-or with a single bit always changes the byte, so no trial decodes an
            // undamaged frame.
            frame[at] ^= (uint8_t)(1u << (random() % 8));
            DECODED_FIELD unused;
            const bool ffmpegRefuses = !DecodeWithFfmpeg(frame.data(), frame.size(), &unused);
            const bool damaged = Decode(made.format, frame).dwDamagedFields != 0;
            refused += ffmpegRefuses;
            called += damaged;
            // The requirement runs one way only: the codec may also call damaged a frame that
            // FFmpeg accepts, but not the reverse.
            if (ffmpegRefuses) EXPECT_TRUE(damaged) << "byte " << at;
        }
        av_log_set_level(logLevel);
        // Without a fair number of refusals among the 40 trials, the check inside the loop would
        // pass while testing nothing.
        EXPECT_GT(refused, 10);
        EXPECT_GE(called, refused);
    }
}

// "1:1": a field without its end mark, or cut by the frame's end.
TEST_F(FrameVerdictTest, UncompressedFieldsWithoutTheirEndMarkAreDamaged) {
    for (int choice = 1; choice <= CHOICE_COUNT; ++choice) {
        if (!IsUncompressedCode((int)g_ResolutionChoices[choice].code)) continue;
        SCOPED_TRACE(ChoiceName(choice));
        const RESOLUTION_ENTRY& e = ChoiceRow(choice);
        COMPRESSED_FRAME made = CompressThroughDriver(id, choice, MakePicture(PICTURE_BARS, e.width, e.fieldsPerFrame * e.fieldHeight, 1));
        ASSERT_FALSE(made.bytes.empty());
        // Serves both as the mask and as the number of the last field, which works because the two
        // agree for 1 and 2: mask 2 is field 2, stored in field[1].
        const DWORD last = e.fieldsPerFrame == 2 ? 2u : 1u;
        std::vector<uint8_t> marked = made.bytes;
        // Only the last byte changes and the length stays, so the field still fits in the frame
        // and the fault must be the missing end mark.
        marked[marked.size() - 1] = 0;
        VEXA_FRAME_VERDICT v = Decode(made.format, marked);
        EXPECT_EQ(v.dwDamagedFields, last);
        EXPECT_EQ(v.field[last - 1].dwDamage, (DWORD)VEXA_FIELD_NO_END_MARK);
        std::vector<uint8_t> cut = made.bytes;
        // The cut removes the end mark too, but the field now reaches past the frame, and that is
        // the fault to be named.
        cut.resize(cut.size() - 1000);
        v = Decode(made.format, cut);
        EXPECT_EQ(v.dwDamagedFields, last);
        EXPECT_EQ(v.field[last - 1].dwDamage, (DWORD)VEXA_FIELD_OUTSIDE_FRAME);
    }
}

}  // namespace
