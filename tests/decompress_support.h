// Frames for the decompression tests, the fuzzer's seeds and the benchmark,
// made by producers other than this codec: stock libjpeg fields behind the
// stream's frame layout, raw 4:2:2 fields, and the reference pictures that
// stock libjpeg decodes such frames to.
#pragma once

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <jpeglib.h>

#include "driver/driver_proc.h"
#include "host/host_codec.h"
#include "format/codec_format.h"
#include "format/resolution_table.h"
#include "tests/pictures.h"

// The row index of a resolution in the catalogue, by the choice name parts.
inline int RowOf(int code, bool ntsc) { return FindResolutionByCode(code, ntsc); }

// The format block the compressor hands a host for a row of the catalogue.
inline CODEC_FORMAT StreamFormat(int row) {
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    CODEC_FORMAT f;
    memset(&f, 0, sizeof f);
    f.header.biSize = CODEC_FORMAT_SIZE;
    f.header.biWidth = e.width;
    f.header.biHeight = e.fieldsPerFrame * e.fieldHeight;
    f.header.biPlanes = 1;
    f.header.biBitCount = 24;
    f.header.biCompression = FOURCC_TQXN;
    f.biExtDataOffset = 44;
    f.jpeg.JPEGSize = 24;
    f.jpeg.JPEGProcess = 0;
    f.jpeg.JPEGColorSpaceID = 2;
    f.jpeg.JPEGBitsPerSample = 8;
    f.jpeg.JPEGHSubSampling = 2;
    f.jpeg.JPEGVSubSampling = 1;
    f.resolutionCode = e.code;
    f.videoStandard = IsPalRow(e) ? 2 : 1;
    return f;
}

// Picture lines (counted from the top) that field `field` (1 or 2) of a row
// carries, in order: the placement rule of the stream, restated here.
inline std::vector<int> FieldLines(int row, int field) {
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    const int height = e.fieldsPerFrame * e.fieldHeight;
    std::vector<int> lines;
    if (e.fieldsPerFrame == 1) {
        for (int y = 0; y < height; ++y) lines.push_back(y);
        return lines;
    }
    const bool selectable = (e.code >= 0x4B && e.code <= 0x7C) || e.code == 0x97 || e.code == 0x98;
    const bool oddFirst = selectable && !IsPalRow(e);
    int first = (field == 1) == oddFirst ? 1 : 0;
    for (int y = first; y < height; y += 2) lines.push_back(y);
    return lines;
}

struct JPEG_FIELD_OPTIONS {
    int quality = 90;
    int hSampling = 2;  // luminance sampling: 2 x 1 is the stream's 4:2:2
    int vSampling = 1;
    bool grey = false;
    int restartRows = 0;
    bool progressive = false;
};

// One field as stock libjpeg writes it: blankLines black lines, then the
// given picture lines, each `width` pixels (picture pixels beyond the
// picture's width repeat its last column).
inline std::vector<uint8_t> EncodeStockField(const PICTURE& picture, const std::vector<int>& lines,
                                             int blankLines, int width,
                                             const JPEG_FIELD_OPTIONS& options = JPEG_FIELD_OPTIONS()) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = (JDIMENSION)width;
    c.image_height = (JDIMENSION)(blankLines + (int)lines.size());
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    if (options.grey) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    jpeg_set_quality(&c, options.quality, TRUE);
    c.comp_info[0].h_samp_factor = options.hSampling;
    c.comp_info[0].v_samp_factor = options.vSampling;
    c.restart_in_rows = options.restartRows;
    c.write_JFIF_header = FALSE;
    c.dct_method = JDCT_ISLOW;
    if (options.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row((size_t)width * 3);
    for (int y = 0; y < (int)c.image_height; ++y) {
        if (y < blankLines) {
            memset(row.data(), 0, row.size());
        } else {
            int py = lines[(size_t)(y - blankLines)];
            for (int x = 0; x < width; ++x) {
                int px = x < picture.width ? x : picture.width - 1;
                memcpy(&row[(size_t)x * 3], picture.At(px, py), 3);
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> field(out, out + outSize);
    free(out);
    jpeg_destroy_compress(&c);
    return field;
}

// Position of the first marker segment of a type, or -1: walks the segments
// behind SOI up to SOS.
inline long FindMarker(const std::vector<uint8_t>& jpeg, int type) {
    size_t p = 2;
    while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF) {
        if (jpeg[p + 1] == type) return (long)p;
        if (jpeg[p + 1] == 0xDA) return -1;
        p += 2 + ((size_t)jpeg[p + 2] << 8 | jpeg[p + 3]);
    }
    return -1;
}

// The field without any segment of the given type (DHT, DQT, APP0 ...).
inline std::vector<uint8_t> RemoveSegments(std::vector<uint8_t> jpeg, int type) {
    long p;
    while ((p = FindMarker(jpeg, type)) >= 0) {
        size_t length = 2 + ((size_t)jpeg[(size_t)p + 2] << 8 | jpeg[(size_t)p + 3]);
        jpeg.erase(jpeg.begin() + p, jpeg.begin() + p + (long)length);
    }
    return jpeg;
}

// The field with an "AVI1" APP0 segment right behind its SOI, holding the
// field's total length; padded with zero bytes to a multiple of 4.
inline std::vector<uint8_t> WithAvi1Segment(const std::vector<uint8_t>& jpeg) {
    // FF E0, length 16, "AVI1", polarity, reserved, the size twice.
    static const uint8_t segment[18] = {0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> field(jpeg.begin(), jpeg.begin() + 2);
    field.insert(field.end(), segment, segment + sizeof segment);
    field.insert(field.end(), jpeg.begin() + 2, jpeg.end());
    while (field.size() % 4) field.push_back(0);
    uint32_t n = (uint32_t)field.size();
    for (int copy = 0; copy < 2; ++copy)
        for (int i = 0; i < 4; ++i) field[12 + copy * 4 + i] = (uint8_t)(n >> (24 - 8 * i));
    return field;
}

// A whole frame of a JPEG row made from a picture of the row's size by
// stock libjpeg, each field with its "AVI1" segment.
inline std::vector<uint8_t> StockJpegFrame(int row, const PICTURE& picture,
                                           const JPEG_FIELD_OPTIONS& options = JPEG_FIELD_OPTIONS()) {
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    std::vector<uint8_t> frame;
    for (int field = 1; field <= e.fieldsPerFrame; ++field) {
        std::vector<uint8_t> f = WithAvi1Segment(
            EncodeStockField(picture, FieldLines(row, field), e.extraLines, e.width, options));
        frame.insert(frame.end(), f.begin(), f.end());
    }
    return frame;
}

// A raw 4:2:2 field of the "1:1" rows: blank lines, then for each picture
// line Cb, Y0, Cr, Y1 per pixel pair from the sample function, then the
// end mark.
template <typename SAMPLES>
std::vector<uint8_t> RawField(int width, int blankLines, int lineCount, SAMPLES samples) {
    std::vector<uint8_t> field;
    for (int y = 0; y < blankLines + lineCount; ++y) {
        for (int pair = 0; pair < width / 2; ++pair) {
            uint8_t s[4] = {0x80, 0x10, 0x80, 0x10};
            if (y >= blankLines) samples(y - blankLines, pair, s);
            field.insert(field.end(), s, s + 4);
        }
    }
    const uint8_t mark[4] = {0xFF, 0xFF, 0xFF, 0xD9};
    field.insert(field.end(), mark, mark + 4);
    return field;
}

// What stock libjpeg decodes one field to, with the decoder's settings (slow
// integer IDCT, fancy up-sampling, RGB output), stored as blue, green, red:
// all rows, the dropped ones included. Empty when libjpeg refuses the field.
struct STOCK_FIELD {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;  // width * 3 bytes per row, rows top first
};

struct STOCK_ERROR {
    jpeg_error_mgr pub;
    jmp_buf jump;
};
inline void StockErrorExit(j_common_ptr cinfo) { longjmp(((STOCK_ERROR*)cinfo->err)->jump, 1); }
inline void StockSilence(j_common_ptr) {}

inline STOCK_FIELD StockDecodeField(const std::vector<uint8_t>& jpeg) {
    STOCK_FIELD result;
    jpeg_decompress_struct d;
    STOCK_ERROR err;
    d.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = StockErrorExit;
    err.pub.output_message = StockSilence;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return STOCK_FIELD();
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), (unsigned long)jpeg.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    d.dct_method = JDCT_ISLOW;
    d.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&d);
    result.width = (int)d.output_width;
    result.height = (int)d.output_height;
    result.bgr.resize((size_t)result.width * 3 * (size_t)result.height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = &result.bgr[(size_t)d.output_scanline * (size_t)result.width * 3];
        jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    for (size_t i = 0; i + 2 < result.bgr.size(); i += 3) {
        uint8_t red = result.bgr[i];
        result.bgr[i] = result.bgr[i + 2];
        result.bgr[i + 2] = red;
    }
    return result;
}

// The field's total length as its "AVI1" segment gives it.
inline size_t Avi1Size(const std::vector<uint8_t>& frame, size_t offset = 0) {
    return (size_t)frame[offset + 12] << 24 | (size_t)frame[offset + 13] << 16 | (size_t)frame[offset + 14] << 8 |
           frame[offset + 15];
}

// Stores rows skip.. of a decoded field into the given picture lines, cut
// to the picture's width.
inline void PlaceField(PICTURE* picture, const STOCK_FIELD& field, int skip, const std::vector<int>& lines) {
    for (size_t i = 0; i < lines.size() && (int)i + skip < field.height; ++i) {
        int n = field.width < picture->width ? field.width : picture->width;
        memcpy(picture->At(0, lines[i]), &field.bgr[((size_t)i + (size_t)skip) * (size_t)field.width * 3],
               (size_t)n * 3);
    }
}

// A bitmap of the size a host describes, every byte the fill.
inline PICTURE BlankBitmap(int width, int height, uint8_t fill) {
    PICTURE p;
    p.width = width;
    p.height = height;
    p.stride = (int)DibRowBytes(width, 24);
    p.pixels.assign((size_t)p.stride * (size_t)(height > 0 ? height : -height), fill);
    return p;
}

// What a frame of a row decodes to: the stock decoding of each field, its
// leading blank lines dropped, placed on the field's lines.
inline PICTURE ReferencePicture(int row, const std::vector<uint8_t>& frame, uint8_t fill) {
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    PICTURE expected = BlankBitmap(e.width, e.fieldsPerFrame * e.fieldHeight, fill);
    size_t offset = 0;
    for (int field = 1; field <= e.fieldsPerFrame; ++field) {
        size_t size = Avi1Size(frame, offset);
        std::vector<uint8_t> bytes(frame.begin() + (long)offset, frame.begin() + (long)(offset + size));
        PlaceField(&expected, StockDecodeField(bytes), e.extraLines, FieldLines(row, field));
        offset += size;
    }
    return expected;
}

// A host's decompression of one frame through DriverProc: query, begin, one
// ICM_DECOMPRESS into a bitmap of the given size (filled with `fill` first),
// end. The frame is copied into a buffer of exactly its size, so a read
// beyond it shows under the address sanitizer.

inline LRESULT DecodeThroughDriver(DWORD_PTR id, const CODEC_FORMAT& format, const std::vector<uint8_t>& frame,
                                   PICTURE* bitmap, DWORD outputSizeImage = 0) {
    CODEC_FORMAT input = format;
    input.header.biSizeImage = (DWORD)frame.size();
    BITMAPINFOHEADER output;
    memset(&output, 0, sizeof output);
    output.biSize = sizeof output;
    output.biWidth = bitmap->width;
    output.biHeight = bitmap->height;
    output.biPlanes = 1;
    output.biBitCount = 24;
    output.biCompression = BI_RGB;
    output.biSizeImage = outputSizeImage;
    uint8_t* exact = (uint8_t*)malloc(frame.size());
    if (!frame.empty()) memcpy(exact, frame.data(), frame.size());
    ICDECOMPRESS request;
    memset(&request, 0, sizeof request);
    request.lpbiInput = &input.header;
    request.lpInput = exact;
    request.lpbiOutput = &output;
    request.lpOutput = bitmap->pixels.data();
    LRESULT r = DriverProc(id, nullptr, ICM_DECOMPRESS, (LPARAM)&request, sizeof request);
    free(exact);
    return r;
}

// Opens an instance of the codec linked into this program.
inline DWORD_PTR OpenDecoder() { return OpenCodecInstance(DriverProc, ICMODE_DECOMPRESS); }

// The stream's format made known to the codec as a host makes it known:
// the query with the format block and a 24-bit output.
inline LRESULT BeginDecoding(DWORD_PTR id, const CODEC_FORMAT& format, int width, int height) {
    BITMAPINFOHEADER output = RgbFormat(width, height);
    return DriverProc(id, nullptr, ICM_DECOMPRESS_BEGIN, (LPARAM)&format, (LPARAM)&output);
}

// One frame made by this codec's own compressor through DriverProc: the
// choice selected with a state record, then get-format, get-size, begin,
// one frame and end. Empty when any step fails.
struct COMPRESSED_FRAME {
    CODEC_FORMAT format;
    std::vector<uint8_t> bytes;
};

inline COMPRESSED_FRAME CompressThroughDriver(DWORD_PTR id, int choice, const PICTURE& picture) {
    COMPRESSED_FRAME result;
    memset(&result.format, 0, sizeof result.format);
    const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
    uint8_t state[8] = {'M', 'C', (uint8_t)c.code, 0, (uint8_t)(strcmp(c.standard, "NTSC") == 0 ? 1 : 2), 0, 0, 0};
    if (DriverProc(id, nullptr, ICM_SETSTATE, (LPARAM)state, sizeof state) != (LRESULT)sizeof state) return result;
    BITMAPINFOHEADER input;
    memset(&input, 0, sizeof input);
    input.biSize = sizeof input;
    input.biWidth = picture.width;
    input.biHeight = picture.height;
    input.biPlanes = 1;
    input.biBitCount = 24;
    input.biSizeImage = (DWORD)picture.pixels.size();
    CODEC_FORMAT format;
    if (DriverProc(id, nullptr, ICM_COMPRESS_GET_FORMAT, (LPARAM)&input, (LPARAM)&format) != ICERR_OK) return result;
    LRESULT bound = DriverProc(id, nullptr, ICM_COMPRESS_GET_SIZE, (LPARAM)&input, (LPARAM)&format);
    if (bound <= 0) return result;
    if (DriverProc(id, nullptr, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)&format) != ICERR_OK) return result;
    std::vector<uint8_t> out((size_t)bound);
    DWORD flags = 0;
    ICCOMPRESS request;
    memset(&request, 0, sizeof request);
    request.lpbiInput = &input;
    request.lpInput = (LPVOID)picture.pixels.data();
    request.lpbiOutput = &format.header;
    request.lpOutput = out.data();
    request.lpdwFlags = &flags;
    LRESULT r = DriverProc(id, nullptr, ICM_COMPRESS, (LPARAM)&request, sizeof request);
    DriverProc(id, nullptr, ICM_COMPRESS_END, 0, 0);
    if (r != ICERR_OK || format.header.biSizeImage > out.size()) return result;
    out.resize(format.header.biSizeImage);
    result.format = format;
    result.bytes = out;
    return result;
}
