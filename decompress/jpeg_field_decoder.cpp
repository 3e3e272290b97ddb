// One JPEG field decoded by libjpeg into the lines of a 24-bit picture.
#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

#include "decompress/decoder_kernels.h"
#include "decompress/field_decoders.h"
#include "format/jpeg_tables.h"

namespace {

// Whole-image buffers (progressive or multi-scan fields of other producers)
// may take this much; a field that needs more fails in the library instead
// of exhausting the host's memory.
#define DECODER_MEMORY_LIMIT (128L * 1024 * 1024)

struct DECODER_ERROR_MGR {
    jpeg_error_mgr pub;  // first: the library's error pointer is also ours
    jmp_buf jump;
    FIELD_VERDICT* verdict;  // where the field's faults are noted; may be null
};

// Lines of the field the library has handed out so far.
uint32_t DecodedLines(j_common_ptr cinfo) {
    return cinfo->is_decompressor ? (uint32_t)((j_decompress_ptr)cinfo)->output_scanline : 0;
}

// The library's warnings that mean the coded data is corrupt. It conceals
// such data and goes on; every other warning (an unusual JFIF version, a
// thumbnail of the wrong size, ...) says nothing about the picture.
uint32_t DamageOfWarning(int code) {
    switch (code) {
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
            return FIELD_BAD_CODE;
        case JWRN_HIT_MARKER:
        case JWRN_JPEG_EOF:
            return FIELD_DATA_ENDS_EARLY;
        case JWRN_EXTRANEOUS_DATA:
            return FIELD_DATA_LEFT_OVER;
        case JWRN_MUST_RESYNC:
            return FIELD_WRONG_MARKER;
        default:
            return FIELD_WHOLE;
    }
}

struct FIELD_SOURCE {
    jpeg_source_mgr pub;
    const uint8_t* cursor;  // next byte of the field not yet handed out
    const uint8_t* end;     // the frame's end: nothing here or after it is read
};

// Handed out once the frame is used up, so that a field cut off by the end
// of its frame ends there, as a memory source ends a short stream.
const JOCTET kEndMarker[2] = {0xFF, JPEG_EOI};

void ExitToDecoder(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    NoteFieldDamage(((DECODER_ERROR_MGR*)cinfo->err)->verdict, FIELD_DECODER_STOPPED, DecodedLines(cinfo));
    longjmp(((DECODER_ERROR_MGR*)cinfo->err)->jump, 1);
}

// No library message reaches the user, the message list or a file.
void DiscardMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
}

// Warnings (level -1) are counted as the library counts them and noted when
// they name corrupt data; trace messages (0 and up) are dropped.
void NoteMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    cinfo->err->num_warnings++;
    uint32_t damage = DamageOfWarning(cinfo->err->msg_code);
    if (damage != FIELD_WHOLE) NoteFieldDamage(((DECODER_ERROR_MGR*)cinfo->err)->verdict, damage, DecodedLines(cinfo));
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    FIELD_SOURCE* source = (FIELD_SOURCE*)cinfo->src;
    if (source->cursor >= source->end) {
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->pub.next_input_byte = kEndMarker;
        source->pub.bytes_in_buffer = sizeof kEndMarker;
        return TRUE;
    }
    // The rest of the frame in one window, read in place: the library's
    // fast entropy decoder runs only while a good many bytes are at hand,
    // so smaller windows would send every MCU near a window's end down its
    // slow path.
    source->pub.next_input_byte = source->cursor;
    source->pub.bytes_in_buffer = (size_t)(source->end - source->cursor);
    source->cursor = source->end;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    FIELD_SOURCE* source = (FIELD_SOURCE*)cinfo->src;
    while ((size_t)count > source->pub.bytes_in_buffer) {
        count -= (long)source->pub.bytes_in_buffer;
        const bool frameUsedUp = source->cursor >= source->end;
        FillInputBuffer(cinfo);
        // Past the frame's end there is only the end marker: keep it for
        // the reader rather than skipping it over and over.
        if (frameUsedUp) return;
    }
    source->pub.next_input_byte += count;
    source->pub.bytes_in_buffer -= (size_t)count;
}

void InstallFieldSource(j_decompress_ptr cinfo, const FIELD_DECODE_PARAMS* params) {
    if (!cinfo->src) {
        cinfo->src = (jpeg_source_mgr*)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT,
                                                                  sizeof(FIELD_SOURCE));
    }
    FIELD_SOURCE* source = (FIELD_SOURCE*)cinfo->src;
    source->pub.init_source = InitSource;
    source->pub.fill_input_buffer = FillInputBuffer;
    source->pub.skip_input_data = SkipInputData;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = TermSource;
    source->pub.next_input_byte = nullptr;
    source->pub.bytes_in_buffer = 0;
    const uint8_t* end = params->frameStart + params->sourceSize;
    const bool inside = params->source >= params->frameStart && params->source < end;
    source->cursor = inside ? params->source : end;
    source->end = end;
}

// A field without DQT segments for tables 0 and 1, as some capture hardware
// writes them, gets the typical luminance and chrominance tables, so that
// it still decodes to a picture.
void SupplyMissingQuantTables(j_decompress_ptr cinfo) {
    for (int slot = 0; slot < 2; ++slot) {
        if (cinfo->quant_tbl_ptrs[slot]) continue;
        JQUANT_TBL* table = jpeg_alloc_quant_table((j_common_ptr)cinfo);
        const uint8_t* values = slot == 0 ? g_LuminanceQuantTable : g_ChrominanceQuantTable;
        for (int i = 0; i < DCTSIZE2; ++i) table->quantval[i] = values[i];
        cinfo->quant_tbl_ptrs[slot] = table;
    }
}

// The stream's own sampling: luminance two by one, both colour
// differences one by one. Such a field hands its samples over as the
// library decodes them, no up-sampling and no colour conversion made.
bool HasStreamSampling(const jpeg_decompress_struct& cinfo) {
    if (cinfo.num_components != 3 || cinfo.jpeg_color_space != JCS_YCbCr) return false;
    const jpeg_component_info* c = cinfo.comp_info;
    return c[0].h_samp_factor == 2 && c[0].v_samp_factor == 1 && c[1].h_samp_factor == 1 &&
           c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

// One line of pairs into the packed order the host asked for.
void PackPairs(const JSAMPLE* y, const JSAMPLE* cb, const JSAMPLE* cr, JDIMENSION pairs, FIELD_OUTPUT output,
               uint8_t* out) {
    DecoderKernels().packSamples(y, cb, cr, (int)pairs, output == FIELD_OUTPUT_UYVY, out);
}

struct ROW_PLAN {
    JDIMENSION skip;      // leading rows decoded, not stored
    JDIMENSION storable;  // rows the picture has room for
    JDIMENSION needed;    // rows decoded at all
    JDIMENSION storeWidth;
};

// 24-bit rows, straight into the picture where they fit its lines.
JDIMENSION StoreBgrRows(jpeg_decompress_struct* cinfo, FIELD_DECODE_PARAMS* params, const ROW_PLAN& plan) {
    const JDIMENSION width = cinfo->output_width;
    const size_t rowBytes = (size_t)width * (size_t)cinfo->output_components;
    JSAMPARRAY spare = (*cinfo->mem->alloc_sarray)((j_common_ptr)cinfo, JPOOL_IMAGE, (JDIMENSION)rowBytes, 1);
    JDIMENSION stored = 0;
    if (width <= plan.storeWidth && plan.needed > 0) {
        // The field's lines fit the picture's: the library writes every
        // stored row in place, dropped rows into the spare row.
        JSAMPARRAY rows = (JSAMPARRAY)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_IMAGE,
                                                                  (size_t)plan.needed * sizeof(JSAMPROW));
        for (JDIMENSION r = 0; r < plan.needed; ++r)
            rows[r] = r < plan.skip ? spare[0]
                                    : params->destination + (ptrdiff_t)(r - plan.skip) * params->fieldPitch;
        while (cinfo->output_scanline < plan.needed) {
            JDIMENSION before = cinfo->output_scanline;
            jpeg_read_scanlines(cinfo, rows + before, plan.needed - before);
            if (cinfo->output_scanline == before) break;
            params->rowCounter = (int16_t)cinfo->output_scanline;
        }
        stored = cinfo->output_scanline > plan.skip ? cinfo->output_scanline - plan.skip : 0;
    } else {
        // A field wider than the picture: each row is cut to the picture.
        while (cinfo->output_scanline < plan.needed) {
            JDIMENSION before = cinfo->output_scanline;
            jpeg_read_scanlines(cinfo, spare, 1);
            if (cinfo->output_scanline == before) break;
            params->rowCounter = (int16_t)cinfo->output_scanline;
            if (cinfo->output_scanline <= plan.skip) continue;
            memcpy(params->destination + (ptrdiff_t)stored * params->fieldPitch, spare[0],
                   (size_t)plan.storeWidth * 3);
            ++stored;
        }
    }
    return stored;
}

// The field's own samples, one band of eight rows at a time as the library
// decodes them.
JDIMENSION StoreRawRows(jpeg_decompress_struct* cinfo, FIELD_DECODE_PARAMS* params, const ROW_PLAN& plan) {
    const JDIMENSION band = (JDIMENSION)cinfo->max_v_samp_factor * DCTSIZE;
    JSAMPARRAY planes[3];
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info& info = cinfo->comp_info[c];
        planes[c] = (*cinfo->mem->alloc_sarray)((j_common_ptr)cinfo, JPOOL_IMAGE,
                                                info.width_in_blocks * DCTSIZE,
                                                (JDIMENSION)info.v_samp_factor * DCTSIZE);
    }
    JDIMENSION width = cinfo->output_width < plan.storeWidth ? cinfo->output_width : plan.storeWidth;
    const JDIMENSION pairs = width / 2;
    JDIMENSION stored = 0;
    while (cinfo->output_scanline < plan.needed) {
        const JDIMENSION before = cinfo->output_scanline;
        if (jpeg_read_raw_data(cinfo, planes, band) == 0) break;
        for (JDIMENSION r = 0; r < band; ++r) {
            const JDIMENSION line = before + r;
            if (line >= plan.needed) break;
            params->rowCounter = (int16_t)(line + 1);
            if (line < plan.skip) continue;
            PackPairs(planes[0][r], planes[1][r], planes[2][r], pairs, params->output,
                      params->destination + (ptrdiff_t)stored * params->fieldPitch);
            ++stored;
        }
    }
    return stored;
}

// Fields of other producers with another sampling (4:2:0, 4:4:4, one
// component): the library's samples at full width, before colour
// conversion, each pair's colour differences averaged; a grey field has
// neutral ones.
JDIMENSION StoreYcbcrRows(jpeg_decompress_struct* cinfo, FIELD_DECODE_PARAMS* params, const ROW_PLAN& plan) {
    const JDIMENSION width = cinfo->output_width;
    const int components = cinfo->output_components;
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)((j_common_ptr)cinfo, JPOOL_IMAGE,
                                                 width * (JDIMENSION)components, 1);
    JSAMPARRAY split = (*cinfo->mem->alloc_sarray)((j_common_ptr)cinfo, JPOOL_IMAGE, width + 1, 3);
    const JDIMENSION pairs = (width < plan.storeWidth ? width : plan.storeWidth) / 2;
    JDIMENSION stored = 0;
    while (cinfo->output_scanline < plan.needed) {
        const JDIMENSION before = cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, row, 1);
        if (cinfo->output_scanline == before) break;
        params->rowCounter = (int16_t)cinfo->output_scanline;
        if (cinfo->output_scanline <= plan.skip) continue;
        const JSAMPLE* in = row[0];
        for (JDIMENSION p = 0; p < pairs; ++p) {
            if (components == 1) {
                split[0][2 * p] = in[2 * p];
                split[0][2 * p + 1] = in[2 * p + 1];
                split[1][p] = split[2][p] = 128;
            } else {
                const JSAMPLE* a = in + 6 * p;
                split[0][2 * p] = a[0];
                split[0][2 * p + 1] = a[3];
                split[1][p] = (JSAMPLE)((a[1] + a[4] + 1) >> 1);
                split[2][p] = (JSAMPLE)((a[2] + a[5] + 1) >> 1);
            }
        }
        PackPairs(split[0], split[1], split[2], pairs, params->output,
                  params->destination + (ptrdiff_t)stored * params->fieldPitch);
        ++stored;
    }
    return stored;
}

}  // namespace

bool DecodeJpegField(FIELD_DECODE_PARAMS* params) {
    jpeg_decompress_struct cinfo;
    DECODER_ERROR_MGR err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ExitToDecoder;
    err.pub.output_message = DiscardMessage;
    err.pub.emit_message = NoteMessage;
    err.verdict = params->verdict;
    // Counted from here: the record may come from the frame's other field.
    params->rowCounter = 0;
    if (setjmp(err.jump)) {
        if (params->verdict) params->verdict->decoded = (uint32_t)(params->rowCounter > 0 ? params->rowCounter : 0);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = DECODER_MEMORY_LIMIT;
    InstallFieldSource(&cinfo, params);
    jpeg_read_header(&cinfo, TRUE);
    enum { ROWS_BGR, ROWS_RAW, ROWS_YCBCR } rows = ROWS_BGR;
    if (params->output == FIELD_OUTPUT_BGR24) {
        // The library converts straight to the bitmap's byte order: the
        // same bytes as RGB output with red and blue exchanged afterwards.
        // The slow integer IDCT and fancy up-sampling stay as the header
        // reading set them.
        cinfo.out_color_space = JCS_EXT_BGR;
    } else if (HasStreamSampling(cinfo)) {
        cinfo.raw_data_out = TRUE;
        rows = ROWS_RAW;
    } else {
        cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
        rows = ROWS_YCBCR;
    }
    SupplyMissingQuantTables(&cinfo);
    jpeg_start_decompress(&cinfo);

    const JDIMENSION height = cinfo.output_height;
    ROW_PLAN plan;
    plan.skip = params->skipLines > 0 ? (JDIMENSION)params->skipLines : 0;
    plan.storable = params->storeLines > 0 ? (JDIMENSION)params->storeLines : 0;
    plan.storeWidth = params->storeWidth > 0 ? (JDIMENSION)params->storeWidth : 0;
    // Rows beyond the last one the picture holds are not decoded at all.
    plan.needed = height - plan.skip > plan.storable && height > plan.skip ? plan.skip + plan.storable : height;

    params->rowCounter = 0;
    JDIMENSION stored = rows == ROWS_RAW     ? StoreRawRows(&cinfo, params, plan)
                        : rows == ROWS_YCBCR ? StoreYcbcrRows(&cinfo, params, plan)
                                             : StoreBgrRows(&cinfo, params, plan);
    params->destination += (ptrdiff_t)stored * params->fieldPitch;
    if (params->verdict) params->verdict->decoded = cinfo.output_scanline;

    if (cinfo.output_scanline < height) {
        // The picture is full before the field ends: the rest is not read.
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    jpeg_finish_decompress(&cinfo);
    // The library has read up to the field's end-of-image marker: where the
    // frame says the next field begins, or before it.
    const uintptr_t at = (uintptr_t)cinfo.src->next_input_byte;
    if (params->fieldEnd && at > (uintptr_t)params->fieldEnd &&
        at <= (uintptr_t)(params->frameStart + params->sourceSize))
        NoteFieldDamage(params->verdict, FIELD_PAST_ITS_END, (uint32_t)cinfo.output_scanline);
    jpeg_destroy_decompress(&cinfo);
    return true;
}
