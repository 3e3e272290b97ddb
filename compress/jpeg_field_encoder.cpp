// The JPEG field encoder. The codec computes every quantized coefficient
// itself (colour conversion, down-sampling, DCT and its own quantization
// rule) and lets libjpeg do only the baseline Huffman coding, through the
// coefficient-level interface. The library asks for the coefficients one
// block row at a time; the encoder answers each request by coding the eight
// picture lines of that row, so the field is never held whole.
#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

#include "compress/encoder_kernels.h"
#include "compress/field_encoder.h"
#include "compress/quantization.h"
#include "format/header_utils.h"
#include "format/jpeg_tables.h"

static_assert(sizeof(JCOEF) == sizeof(int16_t), "coefficients are 16-bit");

namespace {

// What the library writes ahead of the scan when it has no tables, no JFIF
// or Adobe segment and no restart interval to emit: SOI (2 bytes), SOF0 for
// three components (19) and SOS for three components (14). The field's own
// header already carries all of these; the library's copy is kept aside and
// dropped.
const size_t kLibraryHeaderSize = 2 + 19 + 14;
// The library closes the scan with EOI; the field's trailer replaces it.
const size_t kLibraryTrailerSize = 2;

const int kComponents = 3;

struct ERROR_TRAP {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

struct FIELD_ENCODER {
    jpeg_compress_struct cinfo;
    ERROR_TRAP trap;
    jpeg_destination_mgr destination;
    FIELD_JOB* job;

    // Destination: the library's own header lands here, the scan data in
    // the frame buffer behind the field's header.
    uint8_t libraryHeader[kLibraryHeaderSize];
    bool inScan;
    uint8_t* scanStart;
    size_t scanWindow;
    size_t scanBytes;

    // Coefficient supply.
    JBLOCKARRAY (*libraryAccess)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean);
    char arrayTags[kComponents];  // their addresses name the three components
    JDIMENSION blocksAcross[kComponents];
    JDIMENSION blockRowsDown;
    long codedRow;  // the block row now in blockRow, or -1
    JBLOCKROW blockRow[kComponents];
    QUANT_DIVISORS divisors[2];

    // Eight lines of samples per component and the line converter's
    // working memory, all in the sequence's work buffer (or the field's own
    // when the caller has none).
    const ENCODER_KERNELS* kernels;
    uint8_t* plane[kComponents];
    int planeWidth[kComponents];
    int lineWidth;  // pixels of a line after widening to whole MCUs
    uint8_t* work;
    const uint8_t* firstPictureLine;
    WORK_BUFFER ownWork;
};

FIELD_ENCODER* EncoderOf(j_common_ptr cinfo) { return (FIELD_ENCODER*)cinfo->client_data; }

void ExitToField(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    longjmp(((ERROR_TRAP*)cinfo->err)->jump, 1);
}

void DiscardMessage(j_common_ptr) {}

void InitDestination(j_compress_ptr cinfo) {
    FIELD_ENCODER* e = EncoderOf((j_common_ptr)cinfo);
    e->inScan = false;
    e->scanBytes = 0;
    cinfo->dest->next_output_byte = e->libraryHeader;
    cinfo->dest->free_in_buffer = kLibraryHeaderSize;
}

bool IsLibraryHeader(const uint8_t* h) {
    return h[0] == 0xFF && h[1] == 0xD8 &&                                  // SOI
           h[2] == 0xFF && h[3] == 0xC0 && h[4] == 0x00 && h[5] == 17 &&   // SOF0
           h[21] == 0xFF && h[22] == 0xDA && h[23] == 0x00 && h[24] == 12;  // SOS
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    FIELD_ENCODER* e = EncoderOf((j_common_ptr)cinfo);
    if (e->inScan) ERREXIT(cinfo, JERR_FILE_WRITE);  // the field does not fit the frame
    if (!IsLibraryHeader(e->libraryHeader)) ERREXIT(cinfo, JERR_FILE_WRITE);
    if (e->scanWindow == 0) ERREXIT(cinfo, JERR_FILE_WRITE);
    e->inScan = true;
    cinfo->dest->next_output_byte = e->scanStart;
    cinfo->dest->free_in_buffer = e->scanWindow;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    FIELD_ENCODER* e = EncoderOf((j_common_ptr)cinfo);
    e->scanBytes = e->inScan ? e->scanWindow - cinfo->dest->free_in_buffer : 0;
}

// Codes picture line n of the field (blank, or read from the input) into
// row k of the three sample planes.
void CodeLine(FIELD_ENCODER* e, long n, int k) {
    const FIELD_JOB* job = e->job;
    uint8_t* luma = e->plane[0] + (size_t)k * e->planeWidth[0];
    uint8_t* cb = e->plane[1] + (size_t)k * e->planeWidth[1];
    uint8_t* cr = e->plane[2] + (size_t)k * e->planeWidth[2];
    if (n < job->blankLines) {
        // A grey pixel v gives luma v and both colour differences 128 by
        // the conversion's own arithmetic.
        memset(luma, job->mapLevels ? 16 : 0, (size_t)e->planeWidth[0]);
        memset(cb, 128, (size_t)e->planeWidth[1]);
        memset(cr, 128, (size_t)e->planeWidth[2]);
        return;
    }
    const uint8_t* source = e->firstPictureLine + (ptrdiff_t)(n - job->blankLines) * job->sourceStep;
    e->kernels->convertLine(source, job->width, job->bytesPerPixel, job->mapLevels, e->lineWidth, e->planeWidth[0],
                            luma, cb, cr, e->work);
}

// Fills blockRow with the quantized coefficients of block row r of every
// component. Lines below the field repeat its last line, so the last block
// row is whole.
void CodeBlockRow(FIELD_ENCODER* e, long r) {
    const long lines = e->job->lines;
    for (int k = 0; k < DCTSIZE; ++k) {
        long n = r * DCTSIZE + k;
        if (n < lines) {
            CodeLine(e, n, k);
        } else {
            for (int ci = 0; ci < kComponents; ++ci) {
                uint8_t* row = e->plane[ci] + (size_t)k * e->planeWidth[ci];
                memcpy(row, row - e->planeWidth[ci], (size_t)e->planeWidth[ci]);
            }
        }
    }
    for (int ci = 0; ci < kComponents; ++ci)
        e->kernels->codeBlocks(e->plane[ci], e->planeWidth[ci], (int)e->blocksAcross[ci], e->divisors[ci == 0 ? 0 : 1],
                               (int16_t*)e->blockRow[ci][0]);
}

JBLOCKARRAY AccessCoefficients(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION startRow,
                               JDIMENSION numRows, boolean writable) {
    FIELD_ENCODER* e = EncoderOf(cinfo);
    int ci = -1;
    for (int i = 0; i < kComponents; ++i)
        if ((void*)array == (void*)&e->arrayTags[i]) ci = i;
    if (ci < 0) return (*e->libraryAccess)(cinfo, array, startRow, numRows, writable);
    if (numRows != 1 || startRow >= e->blockRowsDown) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    if ((long)startRow != e->codedRow) {
        CodeBlockRow(e, (long)startRow);
        e->codedRow = (long)startRow;
    }
    return &e->blockRow[ci];
}

void SetQuantTable(j_compress_ptr cinfo, int slot, const uint16_t zigzagSteps[64]) {
    if (!cinfo->quant_tbl_ptrs[slot]) cinfo->quant_tbl_ptrs[slot] = jpeg_alloc_quant_table((j_common_ptr)cinfo);
    JQUANT_TBL* table = cinfo->quant_tbl_ptrs[slot];
    for (int k = 0; k < DCTSIZE2; ++k) {
        uint16_t q = zigzagSteps[k] ? zigzagSteps[k] : 1;
        table->quantval[g_ZigzagToNatural[k]] = q;
    }
    table->sent_table = FALSE;
}

// Everything between the creation and the destruction of the compressor;
// a library error leaves it by a jump to the trap.
void RunEncoder(FIELD_ENCODER* e, const uint16_t table0[64], const uint16_t table1[64]) {
    FIELD_JOB* job = e->job;
    j_compress_ptr cinfo = &e->cinfo;
    cinfo->client_data = e;
    e->destination.init_destination = InitDestination;
    e->destination.empty_output_buffer = EmptyOutputBuffer;
    e->destination.term_destination = TermDestination;
    cinfo->dest = &e->destination;

    cinfo->image_width = (JDIMENSION)job->width;
    cinfo->image_height = (JDIMENSION)job->lines;
    cinfo->input_components = kComponents;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    // 4:2:2, as the field's SOF0 declares: luminance 2 x 1, chroma 1 x 1.
    cinfo->comp_info[0].h_samp_factor = 2;
    cinfo->comp_info[0].v_samp_factor = 1;
    cinfo->write_JFIF_header = FALSE;
    cinfo->write_Adobe_marker = FALSE;
    cinfo->optimize_coding = FALSE;
    cinfo->restart_interval = 0;
    // The library codes no coefficient with these; they only decide that
    // the frame is baseline.
    SetQuantTable(cinfo, 0, table0);
    SetQuantTable(cinfo, 1, table1);
    PrepareQuantDivisors(table0, &e->divisors[0]);
    PrepareQuantDivisors(table1, &e->divisors[1]);

    e->libraryAccess = cinfo->mem->access_virt_barray;
    cinfo->mem->access_virt_barray = AccessCoefficients;
    jvirt_barray_ptr arrays[kComponents];
    for (int ci = 0; ci < kComponents; ++ci) arrays[ci] = (jvirt_barray_ptr)(void*)&e->arrayTags[ci];
    jpeg_write_coefficients(cinfo, arrays);
    // Every marker of the field comes from its own header.
    jpeg_suppress_tables(cinfo, TRUE);

    size_t planeBytes[kComponents], blockBytes[kComponents];
    for (int ci = 0; ci < kComponents; ++ci) {
        e->blocksAcross[ci] = cinfo->comp_info[ci].width_in_blocks;
        e->planeWidth[ci] = (int)(e->blocksAcross[ci] * DCTSIZE);
        planeBytes[ci] = ((size_t)e->planeWidth[ci] * DCTSIZE + kKernelSlack + 63) & ~(size_t)63;
        blockBytes[ci] = (size_t)e->blocksAcross[ci] * sizeof(JBLOCK);
    }
    e->blockRowsDown = cinfo->comp_info[0].height_in_blocks;
    e->codedRow = -1;
    // Chroma blocks cover twice their width in pixels; that is the widest
    // line any component needs.
    e->lineWidth = 2 * e->planeWidth[1];
    if (e->lineWidth < e->planeWidth[0]) e->lineWidth = e->planeWidth[0];
    // The converter's working memory: the reference's five planes, or a
    // line of 4-byte pixels.
    const size_t workBytes = (size_t)e->lineWidth * 5 + (size_t)job->width * 4 + kKernelSlack;
    size_t total = workBytes;
    for (int ci = 0; ci < kComponents; ++ci) total += planeBytes[ci] + blockBytes[ci];
    uint8_t* space = GrowWorkBuffer(e->job->work ? e->job->work : &e->ownWork, total);
    for (int ci = 0; ci < kComponents; ++ci) {
        e->plane[ci] = space;
        space += planeBytes[ci];
    }
    for (int ci = 0; ci < kComponents; ++ci) {
        e->blockRow[ci] = (JBLOCKROW)space;
        space += blockBytes[ci];
    }
    e->work = space;
    e->kernels = &EncoderKernels();
    e->firstPictureLine = job->source;

    jpeg_finish_compress(cinfo);
}

}  // namespace

void EncodeJpegField(FIELD_JOB* job) {
    uint16_t table0[64], table1[64];
    if (!job->firstHeader || !ReadQuantTables(job->firstHeader, job->firstHeaderSize, table0, table1))
        return;
    if (job->width <= 0 || job->width > 65535 || job->lines <= 0 || job->lines > 65535) return;
    if (job->bytesPerPixel < 2 || job->bytesPerPixel > 4) return;
    if (!job->cursor || !job->bufferEnd || job->bufferEnd < job->cursor) return;
    const size_t space = (size_t)(job->bufferEnd - job->cursor);

    FIELD_ENCODER encoder;
    memset(&encoder, 0, sizeof encoder);
    FIELD_ENCODER* e = &encoder;
    e->job = job;
    e->scanStart = job->cursor;
    // The library writes its data and EOI into the room the frame has left;
    // a window that fills up counts as an overflow, as the library gives no
    // sign of which byte is its last.
    e->scanWindow = space;

    e->cinfo.err = jpeg_std_error(&e->trap.pub);
    e->trap.pub.error_exit = ExitToField;
    e->trap.pub.output_message = DiscardMessage;
    if (setjmp(e->trap.jump)) {
        jpeg_destroy_compress(&e->cinfo);
        FreeWorkBuffer(&e->ownWork);
        return;
    }
    jpeg_create_compress(&e->cinfo);
    try {
        RunEncoder(e, table0, table1);
    } catch (...) {
        // No working memory: the frame fails, the compressor still goes.
        jpeg_destroy_compress(&e->cinfo);
        FreeWorkBuffer(&e->ownWork);
        throw;
    }
    const size_t scanBytes = e->scanBytes;
    const bool closed = scanBytes >= kLibraryTrailerSize && e->scanStart[scanBytes - 2] == 0xFF &&
                        e->scanStart[scanBytes - 1] == 0xD9;
    jpeg_destroy_compress(&e->cinfo);
    FreeWorkBuffer(&e->ownWork);
    if (!closed) return;

    // Trailer: FF, then fill bytes FF, then D9, so that the data and the
    // trailer together are a multiple of 4 bytes.
    const size_t data = scanBytes - kLibraryTrailerSize;
    const size_t fill = (4 - (data + 2) % 4) % 4;
    if (data + 2 + fill > space) return;
    uint8_t* p = job->cursor + data;
    *p++ = 0xFF;
    for (size_t i = 0; i < fill; ++i) *p++ = 0xFF;
    *p++ = 0xD9;
    const uint32_t added = (uint32_t)(p - job->cursor);
    long pictureLines = job->lines - job->blankLines;
    if (pictureLines > 0) job->source += (ptrdiff_t)pictureLines * job->sourceStep;
    job->cursor = p;
    job->written += added;
}
