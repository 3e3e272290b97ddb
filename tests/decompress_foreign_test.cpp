// Frames whose fields other producers wrote: FFmpeg's MJPEG encoder with and
// without an "AVI1" segment, and stock libjpeg fields in the shapes capture
// hardware and other programs write (no Huffman tables, no quantization
// tables, other sampling, restart markers, progressive, odd widths).
#include <math.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "settings/settings.h"
#include "tests/decoder_fixture.h"
#include "tests/test_support.h"

namespace {

struct YCBCR_PICTURE {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, cb, cr;  // 4:2:2: cb and cr are (width + 1) / 2 wide
};

uint8_t Round(double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : lround(v)); }

// Full-range YCbCr 4:2:2 of a field: blank lines, then the given picture
// lines; chroma of each pixel pair averaged.
YCBCR_PICTURE FieldPlanes(const PICTURE& picture, const std::vector<int>& lines, int blank) {
    YCBCR_PICTURE f;
    f.width = picture.width;
    f.height = blank + (int)lines.size();
    const int cw = (f.width + 1) / 2;
    f.y.assign((size_t)f.width * f.height, 0);
    f.cb.assign((size_t)cw * f.height, 128);
    f.cr.assign((size_t)cw * f.height, 128);
    for (int row = blank; row < f.height; ++row) {
        for (int x = 0; x < f.width; ++x) {
            const uint8_t* px = picture.At(x, lines[(size_t)(row - blank)]);
            double b = px[0], g = px[1], r = px[2];
            f.y[(size_t)row * f.width + x] = Round(0.299 * r + 0.587 * g + 0.114 * b);
        }
        for (int c = 0; c < cw; ++c) {
            double cb = 0, cr = 0;
            int n = 0;
            for (int x = 2 * c; x < 2 * c + 2 && x < f.width; ++x, ++n) {
                const uint8_t* px = picture.At(x, lines[(size_t)(row - blank)]);
                double b = px[0], g = px[1], r = px[2];
                cb += -0.168736 * r - 0.331264 * g + 0.5 * b + 128;
                cr += 0.5 * r - 0.418688 * g - 0.081312 * b + 128;
            }
            f.cb[(size_t)row * cw + c] = Round(cb / n);
            f.cr[(size_t)row * cw + c] = Round(cr / n);
        }
    }
    return f;
}

// FFmpeg's MJPEG encoder: one field, full-range 4:2:2, quantizer scale 2.
std::vector<uint8_t> FfmpegField(const YCBCR_PICTURE& planes) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = planes.width;
    ctx->height = planes.height;
    ctx->pix_fmt = AV_PIX_FMT_YUVJ422P;
    ctx->time_base = AVRational{1, 25};
    // A known pixel aspect makes the encoder write its JFIF segment.
    ctx->sample_aspect_ratio = AVRational{1, 1};
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * 2;
    std::vector<uint8_t> result;
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        AVFrame* frame = av_frame_alloc();
        frame->format = ctx->pix_fmt;
        frame->width = planes.width;
        frame->height = planes.height;
        frame->quality = ctx->global_quality;
        av_frame_get_buffer(frame, 0);
        const int cw = (planes.width + 1) / 2;
        for (int y = 0; y < planes.height; ++y) {
            memcpy(frame->data[0] + (size_t)y * frame->linesize[0], &planes.y[(size_t)y * planes.width], (size_t)planes.width);
            memcpy(frame->data[1] + (size_t)y * frame->linesize[1], &planes.cb[(size_t)y * cw], (size_t)cw);
            memcpy(frame->data[2] + (size_t)y * frame->linesize[2], &planes.cr[(size_t)y * cw], (size_t)cw);
        }
        AVPacket* packet = av_packet_alloc();
        if (avcodec_send_frame(ctx, frame) == 0 && avcodec_send_frame(ctx, nullptr) == 0 &&
            avcodec_receive_packet(ctx, packet) == 0)
            result.assign(packet->data, packet->data + packet->size);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
    avcodec_free_context(&ctx);
    return result;
}

// FFmpeg's decoder of the same field, as its 4:2:2 planes.
bool FfmpegDecodePlanes(const std::vector<uint8_t>& field, YCBCR_PICTURE* planes) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    bool ok = false;
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        AVPacket* packet = av_packet_alloc();
        std::vector<uint8_t> padded(field);
        padded.resize(field.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = padded.data();
        packet->size = (int)field.size();
        AVFrame* frame = av_frame_alloc();
        if (avcodec_send_packet(ctx, packet) == 0 && avcodec_receive_frame(ctx, frame) == 0 &&
            (frame->format == AV_PIX_FMT_YUVJ422P || frame->format == AV_PIX_FMT_YUV422P)) {
            planes->width = frame->width;
            planes->height = frame->height;
            const int cw = (frame->width + 1) / 2;
            planes->y.resize((size_t)frame->width * frame->height);
            planes->cb.resize((size_t)cw * frame->height);
            planes->cr.resize((size_t)cw * frame->height);
            for (int y = 0; y < frame->height; ++y) {
                memcpy(&planes->y[(size_t)y * frame->width], frame->data[0] + (size_t)y * frame->linesize[0], (size_t)frame->width);
                memcpy(&planes->cb[(size_t)y * cw], frame->data[1] + (size_t)y * frame->linesize[1], (size_t)cw);
                memcpy(&planes->cr[(size_t)y * cw], frame->data[2] + (size_t)y * frame->linesize[2], (size_t)cw);
            }
            ok = true;
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&ctx);
    return ok;
}

// PSNR between FFmpeg's planes of a field (its rows skip..) and the codec's
// bitmap lines, converted back to YCbCr with the chroma of each pixel pair
// averaged.
double PlanesPsnr(const YCBCR_PICTURE& ffmpeg, int skip, const PICTURE& bitmap, const std::vector<int>& lines) {
    double sum = 0;
    size_t count = 0;
    const int cw = (ffmpeg.width + 1) / 2;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int row = (int)i + skip;
        for (int c = 0; c < cw; ++c) {
            double cb = 0, cr = 0;
            for (int x = 2 * c; x < 2 * c + 2; ++x) {
                const uint8_t* px = bitmap.At(x, lines[i]);
                double b = px[0], g = px[1], r = px[2];
                double y = 0.299 * r + 0.587 * g + 0.114 * b;
                double d = y - ffmpeg.y[(size_t)row * ffmpeg.width + x];
                sum += d * d;
                ++count;
                cb += (-0.168736 * r - 0.331264 * g + 0.5 * b + 128) / 2;
                cr += (0.5 * r - 0.418688 * g - 0.081312 * b + 128) / 2;
            }
            double dcb = cb - ffmpeg.cb[(size_t)row * cw + c], dcr = cr - ffmpeg.cr[(size_t)row * cw + c];
            sum += dcb * dcb + dcr * dcr;
            count += 2;
        }
    }
    double mse = sum / (double)count;
    return mse == 0 ? INFINITY : 10 * log10(255.0 * 255.0 / mse);
}

class ForeignFrameTest : public DecoderTest {
protected:

    // Decodes a frame of the row through DriverProc into a bitmap of the
    // row's picture size.
    PICTURE Decode(int row, const std::vector<uint8_t>& frame, int width = 0) {
        const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
        if (!width) width = e.width;
        const int height = e.fieldsPerFrame * e.fieldHeight;
        CODEC_FORMAT format = StreamFormat(row);
        EXPECT_EQ(BeginDecoding(id, format, width, height), ICERR_OK);
        PICTURE bitmap = BlankBitmap(width, height, 0xAB);
        EXPECT_EQ(DecodeThroughDriver(id, format, frame, &bitmap), ICERR_OK);
        DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0);
        return bitmap;
    }
};

TEST_F(ForeignFrameTest, FfmpegFieldsDecodeAsFfmpegAndLibjpegDecodeThem) {
    struct CASE {
        const char* what;
        int code;
        bool ntsc;
        bool avi1;
    };
    const CASE cases[] = {
        {"20:1(NTSC), two fields with AVI1", 0x52, true, true},
        {"2:1(PAL), two fields with AVI1", 0x4C, false, true},
        {"35:1p(PAL), JFIF segment only", 0x66, false, false},
        {"15:1s(NTSC), JFIF segment only", 0x4E, true, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const int row = RowOf(c.code, c.ntsc);
        const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
        PICTURE source = MakePicture(PICTURE_GRADIENT, e.width, e.fieldsPerFrame * e.fieldHeight);
        std::vector<uint8_t> frame;
        std::vector<std::vector<uint8_t>> fields;
        for (int field = 1; field <= e.fieldsPerFrame; ++field) {
            std::vector<uint8_t> f = FfmpegField(FieldPlanes(source, FieldLines(row, field), e.extraLines));
            ASSERT_FALSE(f.empty());
            ASSERT_EQ(FindMarker(f, 0xE0) >= 0 && memcmp(&f[(size_t)FindMarker(f, 0xE0) + 4], "JFIF", 4) == 0, true);
            fields.push_back(f);
            if (c.avi1) f = WithAvi1Segment(f);
            frame.insert(frame.end(), f.begin(), f.end());
        }
        PICTURE bitmap = Decode(row, frame);
        PICTURE stock = BlankBitmap(e.width, e.fieldsPerFrame * e.fieldHeight, 0xAB);
        for (int field = 1; field <= e.fieldsPerFrame; ++field) {
            YCBCR_PICTURE reference;
            ASSERT_TRUE(FfmpegDecodePlanes(fields[(size_t)field - 1], &reference));
            EXPECT_GE(PlanesPsnr(reference, e.extraLines, bitmap, FieldLines(row, field)), 40.0) << field;
            PlaceField(&stock, StockDecodeField(fields[(size_t)field - 1]), e.extraLines, FieldLines(row, field));
        }
        EXPECT_TRUE(bitmap.pixels == stock.pixels);
    }
}

// Fields as capture hardware and other programs write them, each decoded to
// the bytes stock libjpeg gives for the field as it was made (before any
// segment was taken out of it).
TEST_F(ForeignFrameTest, StockFieldShapesDecodeToTheStockBytes) {
    struct CASE {
        const char* what;
        JPEG_FIELD_OPTIONS options;
        int removeSegment;  // 0: none
        int width;          // of the field and the bitmap
    };
    auto options = [](int quality, int h, int v, bool grey, int restart, bool progressive) {
        JPEG_FIELD_OPTIONS o;
        o.quality = quality;
        o.hSampling = h;
        o.vSampling = v;
        o.grey = grey;
        o.restartRows = restart;
        o.progressive = progressive;
        return o;
    };
    const CASE cases[] = {
        // libjpeg-turbo brings the standard Huffman tables to a field that
        // has none, as motion JPEG capture hardware writes them.
        {"no DHT", options(90, 2, 1, false, 0, false), 0xC4, 352},
        // A field without quantization tables gets the typical ones: the
        // tables stock libjpeg writes at quality 50.
        {"no DQT", options(50, 2, 1, false, 0, false), 0xDB, 352},
        {"4:2:0", options(85, 2, 2, false, 0, false), 0, 352},
        {"4:4:4", options(85, 1, 1, false, 0, false), 0, 352},
        {"greyscale", options(85, 1, 1, true, 0, false), 0, 352},
        {"restart markers", options(85, 2, 1, false, 2, false), 0, 352},
        // No SOF0: the row's own size is taken.
        {"progressive", options(85, 2, 1, false, 0, true), 0, 352},
        // A width whose lines are not a multiple of 4 bytes goes straight
        // into the bitmap with its padded rows.
        {"width 355", options(85, 2, 1, false, 0, false), 0, 355},
        {"width 353 without DHT", options(85, 2, 1, false, 0, false), 0xC4, 353},
    };
    const int row = RowOf(0x4E, true);
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        PICTURE source = MakePicture(PICTURE_BARS, c.width, e.fieldHeight);
        std::vector<uint8_t> field = EncodeStockField(source, FieldLines(row, 1), e.extraLines, c.width, c.options);
        std::vector<uint8_t> stripped = c.removeSegment ? RemoveSegments(field, c.removeSegment) : field;
        if (c.removeSegment) ASSERT_LT(stripped.size(), field.size());
        PICTURE bitmap = Decode(row, WithAvi1Segment(stripped), c.width);
        PICTURE expected = BlankBitmap(c.width, e.fieldHeight, 0xAB);
        STOCK_FIELD stock = StockDecodeField(field);
        ASSERT_EQ(stock.height, e.fieldHeight + e.extraLines);
        PlaceField(&expected, stock, e.extraLines, FieldLines(row, 1));
        EXPECT_TRUE(bitmap.pixels == expected.pixels);
        if (!c.options.grey) EXPECT_GT(PicturePsnr(bitmap, source), 25.0);
    }
}

}  // namespace
