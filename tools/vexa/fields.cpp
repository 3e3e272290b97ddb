#include "tools/vexa/fields.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "format/level_tables.h"
#include "host/stream_decoder.h"
#include "tools/vexa/arguments.h"

namespace {

// To the codec: its own down-sampling averages each pair of pixels, which
// gives back the chroma of a 4:2:2 source exactly when the two pixels of a
// pair carry the same chroma, as they do without full chroma interpolation.
const int kToCodecFlags = SWS_BICUBIC | SWS_ACCURATE_RND;
// From the codec: every pixel's own chroma goes into the down-sampling.
const int kFromCodecFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP;

// Chroma sited as in interlaced 4:2:0: a quarter line below the top field's
// lines, three quarters below the bottom field's (what FFmpeg's own scaler
// uses for each field); -513 leaves the scaler's default.
int FieldChromaPosition(AVPixelFormat format, bool fieldwise, int field) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!fieldwise || !d || d->log2_chroma_h == 0 || (d->flags & AV_PIX_FMT_FLAG_RGB)) return -513;
    return field == 0 ? 64 : 192;
}

SwsContext* MakeScaler(int sw, int sh, AVPixelFormat sf, int dw, int dh, AVPixelFormat df, int flags, int srcChroma,
                       int dstChroma) {
    SwsContext* s = sws_alloc_context();
    if (!s) throw std::bad_alloc();
    av_opt_set_int(s, "srcw", sw, 0);
    av_opt_set_int(s, "srch", sh, 0);
    av_opt_set_int(s, "src_format", sf, 0);
    av_opt_set_int(s, "dstw", dw, 0);
    av_opt_set_int(s, "dsth", dh, 0);
    av_opt_set_int(s, "dst_format", df, 0);
    av_opt_set_int(s, "sws_flags", flags, 0);
    if (srcChroma != -513) av_opt_set_int(s, "src_v_chr_pos", srcChroma, 0);
    if (dstChroma != -513) av_opt_set_int(s, "dst_v_chr_pos", dstChroma, 0);
    if (sws_init_context(s, nullptr, nullptr) < 0) {
        sws_freeContext(s);
        Fail("cannot convert %s pictures to %s", av_get_pix_fmt_name(sf), av_get_pix_fmt_name(df));
    }
    return s;
}

bool IsRgbFormat(AVPixelFormat f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

bool IsFullRangeFormat(AVPixelFormat f) {
    return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P ||
           f == AV_PIX_FMT_YUVJ440P || f == AV_PIX_FMT_YUVJ411P;
}

// The byte offset of column x and line y in each plane of a frame.
void OffsetPlanes(const AVFrame* f, int x, int y, const uint8_t* out[4]) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get((AVPixelFormat)f->format);
    int step[4] = {0, 0, 0, 0};
    for (int c = 0; c < d->nb_components; ++c) step[d->comp[c].plane] = std::max(step[d->comp[c].plane], d->comp[c].step);
    for (int p = 0; p < 4; ++p) {
        if (!f->data[p]) {
            out[p] = nullptr;
            continue;
        }
        // Planes 1 and 2 of a YUV format hold the subsampled chroma.
        bool chroma = !(d->flags & AV_PIX_FMT_FLAG_RGB) && (p == 1 || p == 2);
        int px = chroma ? x >> d->log2_chroma_w : x;
        int py = chroma ? y >> d->log2_chroma_h : y;
        out[p] = f->data[p] + (ptrdiff_t)py * f->linesize[p] + (ptrdiff_t)px * step[p];
    }
}

void SetRgbBlack(uint8_t* pixels, uint32_t stride, int height, int width, uint8_t value) {
    for (int y = 0; y < height; ++y) memset(pixels + (size_t)y * stride, value, (size_t)width * 3);
}

// BT.601 coefficients with chroma scaled by 219/224: the YUV that a
// video-level RGB picture has, with no second squeeze of its levels.
const int* VideoLevelRgbToYuvTable() {
    static int table[4];
    static bool made = false;
    if (!made) {
        const int* c = sws_getCoefficients(SWS_CS_ITU601);
        for (int i = 0; i < 4; ++i) table[i] = (int)(((int64_t)c[i] * 219 + 112) / 224);
        made = true;
    }
    return table;
}

}  // namespace

FIELD_ORDER ResolutionFieldOrder(const RESOLUTION_INFO& r) {
    if (r.fieldsPerFrame != 2) return FIELD_ORDER_PROGRESSIVE;
    return r.standard == 1 ? FIELD_ORDER_BOTTOM_FIRST : FIELD_ORDER_TOP_FIRST;
}

AVRational StandardSampleAspect(int standard) { return standard == 1 ? AVRational{10, 11} : AVRational{12, 11}; }

AVColorSpace StandardColorSpace(int standard) { return standard == 1 ? AVCOL_SPC_SMPTE170M : AVCOL_SPC_BT470BG; }

AVColorPrimaries StandardPrimaries(int standard) { return standard == 1 ? AVCOL_PRI_SMPTE170M : AVCOL_PRI_BT470BG; }

FIELD_PLAN PlanFields(int sw, int sh, FIELD_ORDER sourceOrder, const RESOLUTION_INFO& target) {
    FIELD_PLAN p;
    p.sourceWidth = sw;
    p.sourceHeight = sh;
    p.targetWidth = target.width;
    p.targetHeight = target.height;
    p.targetOrder = ResolutionFieldOrder(target);
    p.sourceOrder = sourceOrder;
    bool interlaced = sourceOrder == FIELD_ORDER_TOP_FIRST || sourceOrder == FIELD_ORDER_BOTTOM_FIRST;
    bool singleField = target.fieldsPerFrame == 1 && !target.progressive;
    if (interlaced && singleField) {
        p.oneField = true;
        p.scaleVertically = p.scaleHorizontally = true;
        return p;
    }
    p.fieldwise = interlaced;
    if (interlaced && p.targetOrder != FIELD_ORDER_PROGRESSIVE && sourceOrder != p.targetOrder) {
        // Moving the picture one line moves each field into the other's
        // lines: the field shown first becomes the one the resolution stores
        // first.
        p.shift = p.targetOrder == FIELD_ORDER_BOTTOM_FIRST ? 1 : -1;
        char note[200];
        snprintf(note, sizeof note, "%s; moved one line %s to %s, as %s stores it", FieldOrderName(sourceOrder),
                 p.shift > 0 ? "down" : "up", FieldOrderName(p.targetOrder), target.name.c_str());
        p.note = note;
    }
    // Heights a few line pairs apart (480 and 486) are padded or cropped, so
    // every line keeps its place in its field; others are scaled.
    int dh = target.height - sh;
    if (dh != 0 && abs(dh) <= 16 && dh % 2 == 0) {
        int a = abs(dh);
        int top = 4 * ((a + 2) / 8);
        p.top = dh > 0 ? top : -top;
        p.bottom = dh > 0 ? a - top : -(a - top);
    } else if (dh != 0) {
        p.scaleVertically = true;
    }
    int dw = target.width - sw;
    if ((sw == 704 && target.width == 720) || (sw == 720 && target.width == 704)) {
        p.left = p.right = dw / 2;
    } else if (dw != 0) {
        p.scaleHorizontally = true;
    }
    return p;
}

// ---------------------------------------------------------------------------
// PictureToCodec

PictureToCodec::PictureToCodec(const FIELD_PLAN& plan, bool videoLevels) : plan_(plan), videoLevels_(videoLevels) {}

PictureToCodec::~PictureToCodec() {
    sws_freeContext(scalers_[0]);
    sws_freeContext(scalers_[1]);
}

SwsContext* PictureToCodec::Scaler(int slot, int field, const AVFrame* source, int sw, int sh, int dw, int dh) {
    AVPixelFormat format = (AVPixelFormat)source->format;
    SwsContext*& s = scalers_[slot];
    // One scaler a field; made again only when the frames change format.
    int64_t w = 0, h = 0, f = 0;
    if (s) {
        av_opt_get_int(s, "srcw", 0, &w);
        av_opt_get_int(s, "srch", 0, &h);
        av_opt_get_int(s, "src_format", 0, &f);
    }
    if (!s || w != sw || h != sh || f != format) {
        sws_freeContext(s);
        s = nullptr;
        bool chromaFields = plan_.fieldwise || plan_.oneField;
        s = MakeScaler(sw, sh, format, dw, dh, AV_PIX_FMT_BGR24, kToCodecFlags,
                       FieldChromaPosition(format, chromaFields, field), -513);
        squeeze_ = expand_ = false;
        if (IsRgbFormat(format)) {
            // RGB tagged with video levels (an archive copy that holds the
            // codec's own pictures) is handed over as it is where the codec
            // expects video levels, and expanded where it squeezes them
            // itself; other RGB is full range.
            bool videoRange = source->color_range == AVCOL_RANGE_MPEG;
            squeeze_ = videoLevels_ && !videoRange;
            expand_ = !videoLevels_ && videoRange;
        } else {
            bool full = source->color_range == AVCOL_RANGE_JPEG || IsFullRangeFormat(format);
            int space = source->colorspace;
            if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RESERVED || space == AVCOL_SPC_RGB)
                space = source->height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
            int *inverse, *table, srcRange, dstRange, brightness, contrast, saturation;
            sws_getColorspaceDetails(s, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation);
            if (videoLevels_ && !full) {
                // Video levels kept as they are: no expansion of Y, and chroma
                // scaled from its 224 steps to the 219 of the RGB it becomes.
                srcRange = 1;
                saturation = (int)(((int64_t)219 << 16) / 224);
            } else {
                srcRange = full ? 1 : 0;
                saturation = 1 << 16;
            }
            sws_setColorspaceDetails(s, sws_getCoefficients(space), srcRange, table, 0, 0, 1 << 16, saturation);
            // A full-range source is squeezed to video levels by the codec's own
            // table, as the codec itself would squeeze it.
            squeeze_ = videoLevels_ && full;
        }
    }
    return s;
}

void PictureToCodec::Convert(const AVFrame* source, uint8_t* pixels, uint32_t stride) {
    const int tw = plan_.targetWidth, th = plan_.targetHeight;
    const int sw = source->width, sh = source->height;
    // Pictures of a size other than planned (a stream that changes size) are
    // scaled to fit.
    FIELD_PLAN plan = plan_;
    if (sw != plan.sourceWidth || sh != plan.sourceHeight) {
        plan.scaleHorizontally = plan.scaleVertically = true;
        plan.top = plan.bottom = plan.left = plan.right = 0;
    }
    const uint8_t black = videoLevels_ ? 16 : 0;
    if (plan.oneField) {
        int field = plan.sourceOrder == FIELD_ORDER_BOTTOM_FIRST ? 1 : 0;
        int rows = (sh - field + 1) / 2;
        SwsContext* s = Scaler(0, field, source, sw, rows, tw, th);
        const uint8_t* src[4];
        OffsetPlanes(source, 0, 0, src);
        int strides[4];
        for (int p = 0; p < 4; ++p) {
            strides[p] = source->linesize[p] * 2;
            if (src[p]) src[p] += source->linesize[p] * field;
        }
        uint8_t* dst[4] = {pixels + (size_t)(th - 1) * stride, nullptr, nullptr, nullptr};
        int dstStrides[4] = {-(int)stride, 0, 0, 0};
        sws_scale(s, src, strides, 0, rows, dst, dstStrides);
    } else {
        int srcTop = std::max(0, -plan.top), srcBottom = std::max(0, -plan.bottom);
        int srcLeft = std::max(0, -plan.left), srcRight = std::max(0, -plan.right);
        int regionW = sw - srcLeft - srcRight, regionH = sh - srcTop - srcBottom;
        int dstTop = plan.scaleVertically ? 0 : std::max(0, plan.top);
        int dstLeft = plan.scaleHorizontally ? 0 : std::max(0, plan.left);
        int dstW = plan.scaleHorizontally ? tw : std::min(regionW, tw - dstLeft);
        int dstH = plan.scaleVertically ? th : std::min(regionH, th - dstTop);
        regionW = std::min(regionW, plan.scaleHorizontally ? regionW : dstW);
        regionH = std::min(regionH, plan.scaleVertically ? regionH : dstH);
        if (dstTop > 0 || dstLeft > 0 || dstW < tw || dstH < th) SetRgbBlack(pixels, stride, th, tw, black);
        const uint8_t* region[4];
        OffsetPlanes(source, srcLeft, srcTop, region);
        // Lines of the same size that share no chroma are converted one by
        // one anyway: only a vertical scale or chroma shared by two lines
        // would mix the fields. (FFmpeg's plain copy of packed lines also
        // assumes the lines lie one after another.)
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get((AVPixelFormat)source->format);
        bool sharedChroma = d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->log2_chroma_h > 0;
        int fields = plan.fieldwise && (plan.scaleVertically || sharedChroma) ? 2 : 1;
        for (int f = 0; f < fields; ++f) {
            int srcRows = (regionH - f + fields - 1) / fields;
            int dstRows = (dstH - f + fields - 1) / fields;
            SwsContext* s = Scaler(f, f, source, regionW, srcRows, dstW, dstRows);
            const uint8_t* src[4];
            int strides[4];
            for (int p = 0; p < 4; ++p) {
                strides[p] = source->linesize[p] * fields;
                src[p] = region[p] ? region[p] + (ptrdiff_t)source->linesize[p] * f : nullptr;
            }
            int row = dstTop + f;  // counted from the top
            uint8_t* dst[4] = {pixels + (size_t)(th - 1 - row) * stride + (size_t)dstLeft * 3, nullptr, nullptr,
                               nullptr};
            int dstStrides[4] = {-(int)stride * fields, 0, 0, 0};
            sws_scale(s, src, strides, 0, srcRows, dst, dstStrides);
        }
    }
    if (squeeze_) {
        for (int y = 0; y < th; ++y) CompressLevels(pixels + (size_t)y * stride, (size_t)tw * 3);
    }
    if (expand_) {
        for (int y = 0; y < th; ++y) {
            uint8_t* line = pixels + (size_t)y * stride;
            for (int i = 0; i < tw * 3; ++i) line[i] = LevelExpandTable[line[i]];
        }
    }
    if (plan.shift != 0 && th >= 3) {
        // Rows are stored bottom-up: row r (from the top) at (th - 1 - r).
        size_t rowBytes = (size_t)tw * 3;
        if (plan.shift > 0) {
            memmove(pixels, pixels + stride, (size_t)(th - 1) * stride);
            memcpy(pixels + (size_t)(th - 1) * stride, pixels + (size_t)(th - 3) * stride, rowBytes);
        } else {
            memmove(pixels + stride, pixels, (size_t)(th - 1) * stride);
            memcpy(pixels, pixels + 2 * (size_t)stride, rowBytes);
        }
    }
}

// ---------------------------------------------------------------------------
// PictureFromCodec

PictureFromCodec::PictureFromCodec(int width, int height, AVPixelFormat format, const RESOLUTION_INFO& resolution,
                                   bool expandLevels, int cropTop, int outHeight)
    : width_(width), height_(height), cropTop_(cropTop), outHeight_(outHeight < 0 ? height : outHeight),
      format_(format), expand_(expandLevels) {
    order_ = ResolutionFieldOrder(resolution);
    space_ = StandardColorSpace(resolution.standard);
    uncompressed_ = resolution.uncompressed;
    yuv_ = !IsRgbFormat(format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // Chroma shared by two lines must not be shared across the two fields.
    fieldwise_ = order_ != FIELD_ORDER_PROGRESSIVE && d && d->log2_chroma_h > 0 && yuv_;
    if (format == AV_PIX_FMT_BGR0 || format == AV_PIX_FMT_RGB0) padByte_ = 3;
    if (format == AV_PIX_FMT_0BGR || format == AV_PIX_FMT_0RGB) padByte_ = 0;
    int fields = fieldwise_ ? 2 : 1;
    for (int f = 0; f < fields; ++f) {
        int rows = (outHeight_ - f + fields - 1) / fields;
        scalers_[f] = MakeScaler(width, rows, AV_PIX_FMT_BGR24, width, rows, format, kFromCodecFlags, -513,
                                 FieldChromaPosition(format, fieldwise_, f));
        if (yuv_) {
            int *inverse, *table, srcRange, dstRange, brightness, contrast, saturation;
            sws_getColorspaceDetails(scalers_[f], &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                     &saturation);
            const int* coefficients = expand_ ? sws_getCoefficients(SWS_CS_ITU601) : VideoLevelRgbToYuvTable();
            sws_setColorspaceDetails(scalers_[f], inverse, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
        }
    }
}

PictureFromCodec::~PictureFromCodec() {
    sws_freeContext(scalers_[0]);
    sws_freeContext(scalers_[1]);
    // Frames still held elsewhere keep their buffers; the pool goes with the
    // last of them.
    av_buffer_pool_uninit(&pool_);
}

FramePtr PictureFromCodec::NewPicture() {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format_);
    if (d && (d->flags & AV_PIX_FMT_FLAG_PAL)) {
        // A palette format: FFmpeg lays out the palette itself.
        FramePtr out = NewFrame();
        out->format = format_;
        out->width = width_;
        out->height = outHeight_ + 4;
        if (av_frame_get_buffer(out.get(), 0) < 0) throw std::bad_alloc();
        out->height = outHeight_;
        return out;
    }
    if (!pool_) {
        // Lines of whole 64-byte units; room below the picture: the bottom
        // field's last chroma line of an odd-height field lies one line past
        // the picture.
        if (av_image_fill_linesizes(linesizes_, format_, (width_ + 63) & ~63) < 0) throw std::bad_alloc();
        for (int p = 0; p < 4; ++p) linesizes_[p] = (linesizes_[p] + 63) & ~63;
        ptrdiff_t lines[4] = {linesizes_[0], linesizes_[1], linesizes_[2], linesizes_[3]};
        size_t sizes[4] = {0, 0, 0, 0};
        if (av_image_fill_plane_sizes(sizes, format_, outHeight_ + 4, lines) < 0) throw std::bad_alloc();
        pictureSize_ = 0;
        for (int p = 0; p < 4; ++p) {
            planeOffsets_[p] = pictureSize_;
            pictureSize_ += (sizes[p] + 63) & ~(size_t)63;
        }
        // The frames go round: a converter's buffers are used again once the
        // output is done with them, with no allocation a frame.
        pool_ = av_buffer_pool_init(pictureSize_ + 64, av_buffer_alloc);
        if (!pool_) throw std::bad_alloc();
    }
    FramePtr out = NewFrame();
    out->buf[0] = av_buffer_pool_get(pool_);
    if (!out->buf[0]) throw std::bad_alloc();
    out->format = format_;
    out->width = width_;
    out->height = outHeight_;
    for (int p = 0; p < 4; ++p) {
        if (!linesizes_[p]) continue;
        out->data[p] = out->buf[0]->data + planeOffsets_[p];
        out->linesize[p] = linesizes_[p];
    }
    return out;
}

FramePtr PictureFromCodec::TakeSamples(const uint8_t* uyvy) {
    FramePtr out = NewPicture();
    uint8_t* const planes[3] = {out->data[0], out->data[1], out->data[2]};
    const size_t pitches[3] = {(size_t)out->linesize[0], (size_t)out->linesize[1], (size_t)out->linesize[2]};
    SplitUyvyLines(uyvy + (size_t)cropTop_ * (size_t)width_ * 2, width_, height_ - cropTop_, planes, pitches,
                   outHeight_);
    out->color_range = AVCOL_RANGE_MPEG;
    out->colorspace = space_;
    out->color_primaries = space_ == AVCOL_SPC_SMPTE170M ? AVCOL_PRI_SMPTE170M : AVCOL_PRI_BT470BG;
    out->color_trc = AVCOL_TRC_SMPTE170M;
    // A JPEG field's colour is its pair's average, between the two pixels;
    // a "1:1" field's that of the pair's first pixel.
    out->chroma_location = uncompressed_ ? AVCHROMA_LOC_LEFT : AVCHROMA_LOC_CENTER;
    out->interlaced_frame = order_ != FIELD_ORDER_PROGRESSIVE;
    out->top_field_first = order_ == FIELD_ORDER_TOP_FIRST;
    return out;
}

FramePtr PictureFromCodec::Convert(const uint8_t* pixels, uint32_t stride) {
    FramePtr out = NewPicture();
    if (expand_) {
        // The codec's own table from video levels to full range.
        expanded_.resize((size_t)stride * height_);
        for (int y = 0; y < height_; ++y) {
            const uint8_t* from = pixels + (size_t)y * stride;
            uint8_t* to = expanded_.data() + (size_t)y * stride;
            for (int i = 0; i < width_ * 3; ++i) to[i] = LevelExpandTable[from[i]];
        }
        pixels = expanded_.data();
    }
    int fields = fieldwise_ ? 2 : 1;
    for (int f = 0; f < fields; ++f) {
        int rows = (outHeight_ - f + fields - 1) / fields;
        // Bottom-up: the first line of the picture is the last in memory.
        const uint8_t* src[4] = {pixels + (size_t)(height_ - 1 - cropTop_ - f) * stride, nullptr, nullptr, nullptr};
        int srcStrides[4] = {-(int)stride * fields, 0, 0, 0};
        uint8_t* dst[4];
        int dstStrides[4];
        for (int p = 0; p < 4; ++p) {
            dst[p] = out->data[p] ? out->data[p] + (ptrdiff_t)out->linesize[p] * f : nullptr;
            dstStrides[p] = out->linesize[p] * fields;
        }
        sws_scale(scalers_[f], src, srcStrides, 0, rows, dst, dstStrides);
    }
    if (padByte_ >= 0) {
        // The unused byte of a 32-bit pixel is 0, as FFmpeg's decoders leave
        // it (the scaler writes 255): the picture hashes the same as when it
        // is decoded again from a file that stored it.
        for (int y = 0; y < outHeight_; ++y) {
            uint8_t* p = out->data[0] + (ptrdiff_t)y * out->linesize[0] + padByte_;
            for (int x = 0; x < width_; ++x) p[4 * x] = 0;
        }
    }
    out->color_range = OutputRange(expand_);
    out->colorspace = yuv_ ? space_ : AVCOL_SPC_RGB;
    out->color_primaries = space_ == AVCOL_SPC_SMPTE170M ? AVCOL_PRI_SMPTE170M : AVCOL_PRI_BT470BG;
    out->color_trc = AVCOL_TRC_SMPTE170M;
    out->interlaced_frame = order_ != FIELD_ORDER_PROGRESSIVE;
    out->top_field_first = order_ == FIELD_ORDER_TOP_FIRST;
    return out;
}
