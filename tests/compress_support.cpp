/*
 * Encodes and decodes JPEG data through libjpeg and FFmpeg and scores decoded fields against their
 * source picture. Both decoders fill a DECODED_FIELD with R, G, B lines and return false on
 * failure, while pictures store B, G, R, so PictureRow and FieldPsnr swap the order. The scan
 * encoder takes rows in the form PictureRow returns.
 */
#include "tests/compress_support.h"

#include <math.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

struct TRAP {
    // Must stay the first member: libjpeg hands back only a pointer to pub, and Jump casts it to
    // the whole TRAP.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// libjpeg requires that error_exit not return, so control goes back to the setjmp in
// DecodeWithLibjpeg.
void Jump(j_common_ptr cinfo) { longjmp(((TRAP*)cinfo->err)->jump, 1); }
void Quiet(j_common_ptr) {}

uint8_t Clamp(double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : lround(v)); }

}  // namespace

uint32_t BigEndian32(const uint8_t* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

std::vector<uint8_t> PictureRow(const PICTURE& picture, int y) {
    std::vector<uint8_t> row((size_t)picture.width * 3);
    for (int x = 0; x < picture.width; ++x) {
        const uint8_t* px = picture.At(x, y);
        row[(size_t)x * 3] = px[2];
        row[(size_t)x * 3 + 1] = px[1];
        row[(size_t)x * 3 + 2] = px[0];
    }
    return row;
}

std::vector<uint8_t> StockScanData(const std::vector<std::vector<uint8_t>>& rgbRows, int width) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    // A null pointer and size 0 make jpeg_mem_dest allocate the buffer, which
    // jpeg_destroy_compress does not release; hence the free at the end.
    unsigned char* stream = nullptr;
    unsigned long streamSize = 0;
    jpeg_mem_dest(&cinfo, &stream, &streamSize);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)rgbRows.size();
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Chooses defaults from in_color_space, so it has to follow that and precede the settings it
    // would overwrite.
    jpeg_set_defaults(&cinfo);
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 1;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.restart_interval = 0;
    cinfo.optimize_coding = FALSE;
    unsigned int ones[64];
    for (unsigned int& v : ones) v = 1;
    jpeg_add_quant_table(&cinfo, 0, ones, 100, TRUE);
    jpeg_add_quant_table(&cinfo, 1, ones, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (const std::vector<uint8_t>& row : rgbRows) {
        JSAMPROW rows[1] = {(JSAMPROW)row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);

    // Walk the segments to the end of SOS; the scan runs to the final EOI.
    std::vector<uint8_t> scan;
    size_t p = 2;
    while (p + 4 <= streamSize && stream[p] == 0xFF) {
        int type = stream[p + 1];
        size_t length = ((size_t)stream[p + 2] << 8) | stream[p + 3];
        // The length counts its own two bytes but not the marker's: a length of 12 moves p on by
        // 14.
        p += 2 + length;
        if (type == 0xDA) {
            // p is now at the first entropy-coded byte, and the last two bytes of the stream are
            // the EOI left out here.
            if (streamSize >= p + 2) scan.assign(stream + p, stream + streamSize - 2);
            break;
        }
    }
    free(stream);
    return scan;
}

bool DecodeWithLibjpeg(const uint8_t* data, size_t size, DECODED_FIELD* field) {
    jpeg_decompress_struct cinfo;
    TRAP trap;
    cinfo.err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = Jump;
    trap.pub.output_message = Quiet;
    // Reached again with 1 from Jump after an error; field may be partly filled by then.
    if (setjmp(trap.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    field->width = (int)cinfo.output_width;
    field->lines = (int)cinfo.output_height;
    field->rgb.assign((size_t)field->width * field->lines * 3, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = field->rgb.data() + (size_t)cinfo.output_scanline * field->width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    // Warnings count as failure too, since libjpeg goes on decoding after them, for instance
    // filling out a truncated field.
    bool clean = trap.pub.num_warnings == 0;
    jpeg_destroy_decompress(&cinfo);
    return clean;
}

bool DecodeWithFfmpeg(const uint8_t* data, size_t size, DECODED_FIELD* field) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec) return false;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = false;
    // The decoder reads a little past the end of a packet.
    std::vector<uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    memcpy(padded.data(), data, size);
    packet->data = padded.data();
    packet->size = (int)size;
    context->err_recognition = AV_EF_EXPLODE;
    // The null packet ends the input, so the decoder gives out the frame instead of waiting for
    // more.
    if (avcodec_open2(context, codec, nullptr) == 0 && avcodec_send_packet(context, packet) == 0 &&
        avcodec_send_packet(context, nullptr) == 0 && avcodec_receive_frame(context, frame) == 0 &&
        (frame->format == AV_PIX_FMT_YUVJ422P || frame->format == AV_PIX_FMT_YUV422P)) {
        field->width = frame->width;
        field->lines = frame->height;
        field->rgb.assign((size_t)field->width * field->lines * 3, 0);
        for (int y = 0; y < field->lines; ++y) {
            for (int x = 0; x < field->width; ++x) {
                double Y = frame->data[0][(size_t)y * frame->linesize[0] + x];
                // Two pixels share a chroma sample: x 6 and 7 both read sample 3. Rows are found
                // by linesize, which can be larger than the width.
                double cb = frame->data[1][(size_t)y * frame->linesize[1] + x / 2] - 128.0;
                double cr = frame->data[2][(size_t)y * frame->linesize[2] + x / 2] - 128.0;
                uint8_t* px = field->rgb.data() + ((size_t)y * field->width + x) * 3;
                // With Y 100, cb 0 and cr 50 the pixel becomes 170, 64, 100.
                px[0] = Clamp(Y + 1.402 * cr);
                px[1] = Clamp(Y - 0.344136 * cb - 0.714136 * cr);
                px[2] = Clamp(Y + 1.772 * cb);
            }
        }
        ok = true;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return ok;
}

double FieldPsnr(const PICTURE& picture, int firstLine, int lineStep, const DECODED_FIELD& field,
                 int skipLines) {
    double sum = 0;
    long count = 0;
    for (int n = 0;; ++n) {
        int y = firstLine + n * lineStep;
        int fy = skipLines + n;
        if (y >= picture.height || fy >= field.lines) break;
        for (int x = 0; x < picture.width && x < field.width; ++x) {
            const uint8_t* px = picture.At(x, y);
            const uint8_t* d = field.Pixel(x, fy);
            for (int c = 0; c < 3; ++c) {
                double e = (double)px[2 - c] - d[c];
                sum += e * e;
                ++count;
            }
        }
    }
    if (count == 0) return 0;
    double mse = sum / count;
    // Equal pixels give infinity, which passes any lower limit; a mean squared error of 1 gives
    // about 48.1 dB.
    return mse == 0 ? INFINITY : 10 * log10(255.0 * 255.0 / mse);
}
