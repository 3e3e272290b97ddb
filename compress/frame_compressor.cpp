// ICM_COMPRESS_BEGIN, ICM_COMPRESS and ICM_COMPRESS_END: a compression
// sequence, and the assembly of one frame in the host's output buffer.
#include <stdlib.h>
#include <string.h>

#include "compress/compress.h"
#include "compress/compress_internal.h"
#include "compress/field_encoder.h"
#include "diagnostics/diagnostics.h"
#include "format/codec_format.h"
#include "format/frame_layout.h"
#include "format/header_utils.h"
#include "format/resample.h"
#include "format/resolution_table.h"
#include "settings/settings.h"

namespace {

// The largest field a JPEG header can declare.
const int32_t kLargestFieldDimension = 65535;

// The input as the encoders read it: the top picture line and the signed
// distance from one picture line to the next.
struct PICTURE_LINES {
    const uint8_t* top;
    int32_t lineStep;
};

// Input lines are as long as the bitmap stores them.
size_t InputStride(int32_t width, int bitCount) { return DibRowBytes(width, bitCount); }

// Bytes of a picture of the output's size in the input's pixel format.
size_t ScratchBytes(int32_t width, int32_t height) { return (size_t)width * (size_t)height * 4u; }

// Brings the input to the output's size, bottom-up, keeping its pixel
// format. A top-down input is walked from its last stored line upward, so
// that it gives exactly the picture its bottom-up twin gives.
void ResampleInput(const BITMAPINFOHEADER* input, const uint8_t* pixels, uint8_t* scratch,
                   int32_t width, int32_t height) {
    const int bitCount = input->biBitCount;
    const int32_t sourceHeight = (int32_t)DibLineCount(input->biHeight);
    const ptrdiff_t sourceStride = (ptrdiff_t)InputStride(input->biWidth, bitCount);
    const bool topDown = input->biHeight < 0;
    const uint8_t* bottom = topDown ? pixels + (ptrdiff_t)(sourceHeight - 1) * sourceStride : pixels;
    ResamplePictureLines(bottom, topDown ? -sourceStride : sourceStride, sourceHeight, input->biWidth, scratch,
                         (ptrdiff_t)DibRowBytes(width, bitCount), height, width, bitCount / 8);
}

// Lines of an input bitmap the compressor can address: none for INT_MIN,
// whose 2^31 lines no 32-bit line count holds.
int32_t InputLines(const BITMAPINFOHEADER* input) {
    const int64_t lines = DibLineCount(input->biHeight);
    return lines > INT32_MAX ? 0 : (int32_t)lines;
}

// The template's two tables, each value times the resolution's scale,
// rounded and limited to 1..255.
void ScaleQuantTables(uint16_t table0[64], uint16_t table1[64], double scale) {
    uint16_t* tables[2] = {table0, table1};
    for (uint16_t* table : tables) {
        for (int i = 0; i < 64; ++i) {
            double v = table[i] * scale + 0.5;
            if (v < 1.0) v = 1.0;
            if (v > 255.0) v = 255.0;
            table[i] = (uint16_t)v;
        }
    }
}

struct FIELD_HEADER_SOURCE {
    HEADER_TEMPLATE tmpl;
    uint32_t size;  // the template without its EOI
    uint16_t table0[64];
    uint16_t table1[64];
    int32_t width;
    int32_t lines;
    uint8_t standard;
};

// Copies the template in front of a field and patches what is known
// before the field is coded.
void WriteFieldHeader(uint8_t* at, const FIELD_HEADER_SOURCE& h) {
    memcpy(at, h.tmpl.data, h.size);
    WriteQuantTables(at, h.size, h.table0, h.table1);
    WriteFrameSize(at, h.size, h.width, h.lines);
    WriteHeaderStandard(at, h.standard);
}

// After a field is coded: its length twice, and the length of the field
// written before it in this process.
void PatchFieldSizes(uint8_t* header, uint32_t fieldSize) {
    WriteBigEndian32(header + FIELD_OFFSET_SIZE, fieldSize);
    WriteBigEndian32(header + FIELD_OFFSET_SIZE_COPY, fieldSize);
    // Fields of instances on other threads may come in between; the exchange
    // keeps the chain of sizes whole.
    WriteBigEndian32(header + FIELD_OFFSET_PREVIOUS_SIZE, g_LastFieldSize.exchange(fieldSize));
}

// The resolution and template a sequence is made with, fixed at its begin:
// a state record or dialog from then on is for the next sequence. They are
// the settings' (read together), unless the host begins with a full format
// block of another choice, which another instance's state record may have
// followed: then the block's, so that the frames are what the block the
// host stores with them says.
COMPRESS_SEQUENCE SequenceKind(const BITMAPINFOHEADER* output) {
    const CODEC_SETTINGS settings = CopySettings();
    COMPRESS_SEQUENCE kind;
    kind.row = settings.compressIndex;
    kind.choice = settings.choice;
    if (output->biSize != CODEC_FORMAT_SIZE) return kind;
    const CODEC_FORMAT* block = (const CODEC_FORMAT*)output;
    if (block->videoStandard != 1 && block->videoStandard != 2) return kind;
    const int row = FindResolutionByCode(block->resolutionCode, block->videoStandard == 1);
    const int choice = FindChoice(block->resolutionCode, block->videoStandard == 1 ? "NTSC" : "PAL");
    if (row == kind.row || choice == -1) return kind;
    kind.row = row;
    kind.choice = choice;
    return kind;
}

LRESULT EncodeFrameUnguarded(CODEC_INSTANCE* instance, ICCOMPRESS* request) {
    FIELD_JOB job;
    memset(&job, 0, sizeof job);
    if (!request || !request->lpbiInput || !request->lpbiOutput || !request->lpInput || !request->lpOutput)
        return ICERR_BADFORMAT;
    const BITMAPINFOHEADER* input = request->lpbiInput;
    BITMAPINFOHEADER* output = request->lpbiOutput;
    if (!IsAcceptedCompressInput(input)) return ICERR_BADFORMAT;
    // The resolution the sequence began with.
    const COMPRESS_SEQUENCE& sequence = instance->compression;
    const RESOLUTION_ENTRY* row = CompressRow(sequence.row);
    if (!row) return ICERR_INTERNAL;
    const int fields = row->fieldsPerFrame;
    const int bytesPerPixel = input->biBitCount / 8;
    if (request->lpdwFlags) *request->lpdwFlags = AVIIF_KEYFRAME;

    const int32_t width = output->biWidth;
    const int32_t height = output->biHeight;
    if (width <= 0 || height <= 0 || width > kLargestFieldDimension) return ICERR_BADFORMAT;
    const int64_t lines = ((int64_t)height + (int64_t)fields * row->extraLines) / fields;
    if (lines > kLargestFieldDimension) return ICERR_BADFORMAT;
    // The host sized its buffer by the frame bound of the formats the
    // sequence began with; an output header enlarged since then would lead
    // the frame past that buffer.
    const uint64_t bound = CompressedFrameBound(output);
    if (bound > instance->frameBound) return ICERR_BADFORMAT;

    // The picture the fields are cut from.
    const int32_t inputHeight = InputLines(input);
    const uint8_t* base = (const uint8_t*)request->lpInput;
    size_t stride = InputStride(input->biWidth, input->biBitCount);
    bool topDown = input->biHeight < 0;
    if (input->biWidth != width || inputHeight != height) {
        if (input->biWidth <= 0 || inputHeight <= 0) return ICERR_BADFORMAT;
        if (!instance->scratch || instance->scratchSize < ScratchBytes(width, height)) return ICERR_BADFORMAT;
        ResampleInput(input, base, instance->scratch, width, height);
        base = instance->scratch;
        stride = DibRowBytes(width, input->biBitCount);
        topDown = false;
    }
    PICTURE_LINES picture;
    if (topDown) {
        picture.top = base;
        picture.lineStep = (int32_t)stride;
    } else {
        picture.top = base + (size_t)(height - 1) * stride;
        picture.lineStep = -(int32_t)stride;
    }

    uint8_t* frame = (uint8_t*)request->lpOutput;
    job.bufferEnd = frame + bound;
    job.width = width;
    job.lines = (int32_t)lines;
    job.sourceStep = fields * picture.lineStep;
    job.bytesPerPixel = (int16_t)bytesPerPixel;
    const uint8_t standard = IsPalRow(*row) ? 2 : 1;
    uint8_t* top = (uint8_t*)picture.top;
    job.source = fields == 2 ? FieldStartLine(row->code, standard, top, 1, picture.lineStep) : top;
    const bool uncompressed = IsUncompressedCode(row->code);

    FIELD_HEADER_SOURCE header;
    memset(&header, 0, sizeof header);
    uint32_t length = 0;
    if (!uncompressed) {
        if (!FindHeaderTemplate(sequence.choice, &header.tmpl)) return ICERR_INTERNAL;
        if (header.tmpl.size < FIELD_HEADER_SIZE + 2) return ICERR_INTERNAL;
        header.size = header.tmpl.size - 2;
        if (!ReadQuantTables(header.tmpl.data, header.tmpl.size, header.table0, header.table1))
            return ICERR_INTERNAL;
        ScaleQuantTables(header.table0, header.table1, row->quantScale);
        header.width = width;
        header.lines = job.lines;
        header.standard = standard;
        if ((uint64_t)fields * header.size > bound) return ICERR_INTERNAL;
        WriteFieldHeader(frame, header);
        job.firstHeader = frame;
        job.firstHeaderSize = header.size;
        job.cursor = frame + header.size;
        length = header.size;
    } else {
        if ((uint64_t)fields * UncompressedFieldSize(width, job.lines) > bound) return ICERR_INTERNAL;
        job.cursor = frame;
    }
    job.blankLines = row->extraLines;
    // The level option is read as the frame is made, as the dialog leaves it.
    job.mapLevels = CopySettings().colorSpace == 0;
    job.work = &instance->work;

    for (int field = 1; field <= fields; ++field) {
        uint8_t* start = field == 1 ? frame : frame + length;
        if (field == 2) {
            job.source = FieldStartLine(row->code, standard, top, 2, picture.lineStep);
            job.cursor = start;
            if (!uncompressed) {
                // Field 1's data may have used the room the second header
                // needs.
                if (header.size > bound - length) return ICERR_INTERNAL;
                WriteFieldHeader(start, header);
                length += header.size;
                job.cursor = start + header.size;
            }
        }
        job.written = 0;
        if (uncompressed) {
            EncodeUncompressedField(&job);
        } else {
            EncodeJpegField(&job);
            PatchFieldSizes(start, job.written + header.size);
        }
        length += job.written;
    }
    output->biSizeImage = length;
    return ICERR_OK;
}

}  // namespace

const RESOLUTION_ENTRY* CompressRow(int32_t index) {
    if (index < 0 || index >= RESOLUTION_COUNT) return nullptr;
    return &g_ResolutionTable[index];
}

LRESULT EncodeFrame(CODEC_INSTANCE* instance, ICCOMPRESS* request) {
    try {
        return EncodeFrameUnguarded(instance, request);
    } catch (...) {
        return ICERR_INTERNAL;
    }
}

LRESULT BeginCompress(CODEC_INSTANCE* instance, const BITMAPINFOHEADER* input,
                      const BITMAPINFOHEADER* output) {
    if (!instance) return ICERR_UNSUPPORTED;
    try {
        if (instance->compressing) {
            EndCompress(instance);
            instance->compressing = 0;
        }
        ResetPerfStats();
        // Without an output format there is nothing to compress into.
        if (QueryCompress(input, output) != ICERR_OK || !output) return ICERR_BADFORMAT;
        const int32_t inputHeight = InputLines(input);
        if (output->biWidth <= 0 || output->biHeight <= 0 || output->biWidth > kLargestFieldDimension ||
            input->biWidth <= 0 || inputHeight <= 0)
            return ICERR_BADFORMAT;
        FreeScratch(instance);
        if (input->biWidth != output->biWidth || inputHeight != output->biHeight) {
            size_t size = ScratchBytes(output->biWidth, output->biHeight);
            instance->scratch = (uint8_t*)malloc(size);
            if (!instance->scratch) return ICERR_MEMORY;
            instance->scratchSize = size;
        }
        // What ICM_COMPRESS_GET_SIZE answers for these formats (the query
        // saw that it fits 32 bits): no frame of the sequence is written
        // beyond it.
        instance->frameBound = (uint32_t)CompressedFrameBound(output);
        instance->compression = SequenceKind(output);
        instance->compressing = 1;
        return ICERR_OK;
    } catch (...) {
        return ICERR_MEMORY;
    }
}

LRESULT CompressFrame(CODEC_INSTANCE* instance, ICCOMPRESS* request, DWORD) {
    if (!instance) return ICERR_UNSUPPORTED;
    if (!instance->compressing) return ICERR_BADFORMAT;
    int64_t start = ReadPerfCounter();
    LRESULT result = EncodeFrame(instance, request);
    int64_t end = ReadPerfCounter();
    AddFrameTime(start, end);
    return result;
}

LRESULT EndCompress(CODEC_INSTANCE* instance) {
    if (!instance) return ICERR_OK;
    FreeScratch(instance);
    FreeWorkBuffer(&instance->work);
    if (instance->compressing) {
        instance->compressing = 0;
        ReportPerfStats(REPORT_TITLE_COMPRESSION);
    }
    return ICERR_OK;
}
