// ICM_DECOMPRESS_BEGIN, ICM_DECOMPRESS and ICM_DECOMPRESS_END: one or two
// fields per frame decoded into a 24-bit bitmap, bottom-up or top-down.
#include <stdlib.h>
#include <string.h>

#include "decompress/decompress.h"
#include "decompress/field_decoders.h"
#include "diagnostics/diagnostics.h"
#include "format/codec_format.h"
#include "format/header_utils.h"
#include "format/resample.h"
#include "format/resolution_table.h"
#include "settings/settings.h"

namespace {

// The largest picture a frame may describe: a frame header of another
// producer can claim up to 65535 x 65535 pixels, far more than any memory
// a decoding host would hand over for it.
#define MAX_PICTURE_WIDTH 8192
#define MAX_PICTURE_HEIGHT 8192
#define MAX_PICTURE_PIXELS (16L * 1024 * 1024)
// Bitmaps the host describes beyond this size are refused: their row
// arithmetic would not fit 32 bits.
#define MAX_BITMAP_SIDE 32768

struct FRAME_GEOMETRY {
    int32_t codedWidth;
    int32_t codedLines;
    int32_t height;  // picture lines of the whole frame
};

// The frame's size: the stream's resolution for uncompressed fields, field
// 1's frame header for JPEG fields. A JPEG field without SOF0 (an extended
// or progressive field of another producer) takes the resolution's size and
// is cut to it by the field decoder.
bool FindFrameGeometry(const RESOLUTION_ENTRY& row, const uint8_t* frame, uint32_t frameSize,
                       FRAME_GEOMETRY* geometry) {
    int16_t width = row.width;
    int16_t lines = (int16_t)(row.fieldHeight + row.extraLines);
    if (!IsUncompressedCode(row.code)) ReadFrameSize(frame, frameSize, &width, &lines);
    geometry->codedWidth = width;
    geometry->codedLines = lines;
    geometry->height = row.fieldsPerFrame * (int32_t)lines - row.fieldsPerFrame * (int32_t)row.extraLines;
    return width > 0 && width <= MAX_PICTURE_WIDTH && geometry->height > 0 &&
           geometry->height <= MAX_PICTURE_HEIGHT &&
           (int64_t)width * geometry->height <= MAX_PICTURE_PIXELS;
}

// Lines of the bitmap the host described, whichever way up it is stored
// (a negative height: top-down). Zero when it describes none or one too
// large for its row arithmetic to fit 32 bits.
int32_t HostBitmapLines(const BITMAPINFOHEADER* format) {
    const int64_t lines = DibLineCount(format->biHeight);
    if (format->biWidth <= 0 || format->biWidth > MAX_BITMAP_SIDE || lines > MAX_BITMAP_SIDE) return 0;
    return (int32_t)lines;
}

// Bytes of the bitmap the host described: rows padded to 4 bytes.
size_t HostBitmapBytes(const BITMAPINFOHEADER* format) {
    return (size_t)DibRowBytes(format->biWidth, 24) * (size_t)HostBitmapLines(format);
}

// The scratch picture grows to the largest frame of the sequence; a frame
// never finds it smaller than it needs.
bool EnsureScratch(CODEC_INSTANCE* instance, size_t bytes) {
    if (instance->scratch && instance->scratchSize >= bytes) return true;
    uint8_t* larger = (uint8_t*)calloc(bytes, 1);
    if (!larger) return false;
    free(instance->scratch);
    instance->scratch = larger;
    instance->scratchSize = bytes;
    return true;
}

// The resolution the instance's frames are decoded with: the running
// sequence's; outside a sequence the one its own last query named, or,
// when it never saw a full format block, the one the process last recorded.
int32_t FrameRow(const CODEC_INSTANCE* instance) {
    const DECOMPRESS_SEQUENCE& d = instance->decompression;
    if (instance->decompressing) return d.row;
    return d.hasQueriedRow ? d.queriedRow : LoadDecompressIndex();
}

// Whether a frame's stream format is the one the running sequence began
// with: the same picture size and stream type. Only the bitmap header's
// fields are compared, since hosts hand a frame its own copy of the header
// (with the frame's length in biSizeImage), not always of the whole block.
bool IsSequenceFormat(const DECOMPRESS_SEQUENCE& d, const BITMAPINFOHEADER* input) {
    return input->biWidth == d.input.biWidth && input->biHeight == d.input.biHeight &&
           input->biBitCount == d.input.biBitCount && input->biCompression == d.input.biCompression;
}

// Whether a frame holds any picture data: for JPEG fields, an SOS segment
// with at least one byte of entropy-coded data behind it somewhere in the
// frame (so a frame cut inside its first header, or of a header alone, has
// none); for uncompressed fields, one whole line below field 1's blank
// lines.
bool HoldsPictureData(const RESOLUTION_ENTRY& row, const uint8_t* frame, uint32_t frameSize) {
    if (IsUncompressedCode(row.code))
        return (uint64_t)frameSize >= ((uint64_t)row.extraLines + 1) * (uint64_t)row.width * 2u;
    for (uint32_t i = 0; i + 4 <= frameSize; ++i) {
        if (frame[i] != 0xFF || frame[i + 1] != JPEG_MARKER_SOS) continue;
        const uint32_t length = ((uint32_t)frame[i + 2] << 8) | frame[i + 3];
        if ((uint64_t)i + 2 + length < frameSize) return true;
    }
    return false;
}

void DecodeFields(const RESOLUTION_ENTRY& row, const FRAME_GEOMETRY& geometry, const uint8_t* frame,
                  uint32_t frameSize, uint8_t* top, int32_t linePitch, FIELD_OUTPUT output, FRAME_VERDICT* verdict);
LRESULT DecodeSamplesFrame(const RESOLUTION_ENTRY& row, const FRAME_GEOMETRY& geometry, FIELD_OUTPUT kind,
                           const ICDECOMPRESS* request, FRAME_VERDICT* verdict);

LRESULT DecodeFrame(CODEC_INSTANCE* instance, const ICDECOMPRESS* request) {
    if (!request->lpbiInput || !request->lpInput || !request->lpbiOutput || !request->lpOutput)
        return ICERR_BADFORMAT;
    // The frame's own output format, whatever a begin agreed (a host may
    // send frames without one): only the rows of a 24-bit bitmap or of a
    // 4:2:2 bitmap of the frame's size are ever written.
    FIELD_OUTPUT kind;
    if (!FindDecompressOutput(request->lpbiOutput, &kind)) return ICERR_BADFORMAT;
    // A frame of another stream than the sequence began with would be
    // decoded with the wrong geometry.
    if (instance->decompressing && !IsSequenceFormat(instance->decompression, request->lpbiInput))
        return ICERR_BADFORMAT;
    const int32_t index = FrameRow(instance);
    if (index < 0 || index >= RESOLUTION_COUNT) return ICERR_BADFORMAT;
    const RESOLUTION_ENTRY& row = g_ResolutionTable[index];
    const uint8_t* frame = (const uint8_t*)request->lpInput;
    const uint32_t frameSize = request->lpbiInput->biSizeImage;
    const BITMAPINFOHEADER* output = request->lpbiOutput;

    FRAME_GEOMETRY geometry;
    if (!FindFrameGeometry(row, frame, frameSize, &geometry)) return ICERR_BADFORMAT;
    if (kind != FIELD_OUTPUT_BGR24) return DecodeSamplesFrame(row, geometry, kind, request, &instance->verdict);
    // A bitmap without lines to write (no width or height, or sides too
    // large to address) is refused rather than decoded into nothing.
    const int32_t hostLines = HostBitmapLines(output);
    if (hostLines == 0) return ICERR_BADFORMAT;
    const size_t hostBytes = HostBitmapBytes(output);
    // A bitmap whose stated size is smaller than its rows is not written.
    if (output->biSizeImage != 0 && output->biSizeImage < hostBytes) return ICERR_BADFORMAT;
    // A frame without picture data is refused with the bitmap as it was.
    // An empty one, AVI's drop frame, is not: hosts hand it over as it is
    // and take the answer they always had (the fields decode nothing, the
    // scratch picture of a resampled sequence is shown again).
    if (frameSize != 0 && !HoldsPictureData(row, frame, frameSize)) return ICERR_BADFORMAT;

    // Lines keep the bitmap's 4-byte row padding, so that a field of a width
    // whose lines are not a multiple of 4 bytes goes straight into the
    // bitmap too; for every width of the catalogue the padding is nil.
    const size_t rowBytes = DibRowBytes(geometry.codedWidth, 24);
    const size_t pictureBytes = rowBytes * (size_t)geometry.height;
    const bool topDown = output->biHeight < 0;
    const bool direct = geometry.codedWidth == output->biWidth && geometry.height == hostLines;
    uint8_t* target = (uint8_t*)request->lpOutput;
    if (!direct) {
        if (!EnsureScratch(instance, pictureBytes)) return ICERR_INTERNAL;
        target = instance->scratch;
    }

    // The fields are stored from the picture's top line down: the last
    // line in memory of a bottom-up picture (the scratch picture is one),
    // the first of a top-down bitmap.
    const bool downward = direct && topDown;
    uint8_t* top = downward ? target : target + (size_t)(geometry.height - 1) * rowBytes;
    const int32_t linePitch = downward ? (int32_t)rowBytes : -(int32_t)rowBytes;
    DecodeFields(row, geometry, frame, frameSize, top, linePitch, FIELD_OUTPUT_BGR24, &instance->verdict);

    if (!direct) {
        // Lines are counted from the bottom in both pictures, so that a
        // top-down bitmap is its bottom-up twin turned over.
        const ptrdiff_t hostStride = (ptrdiff_t)DibRowBytes(output->biWidth, 24);
        uint8_t* bitmap = (uint8_t*)request->lpOutput;
        uint8_t* bottom = topDown ? bitmap + (ptrdiff_t)(hostLines - 1) * hostStride : bitmap;
        ResamplePictureLines(target, (ptrdiff_t)rowBytes, geometry.height, geometry.codedWidth, bottom,
                             topDown ? -hostStride : hostStride, hostLines, output->biWidth, 3);
    }
    return ICERR_OK;
}

// Decodes the one or two fields of a frame into the picture whose top line
// is `top`, lines linePitch bytes apart; what the field decoders find wrong
// inside the fields goes into verdict.
void DecodeFields(const RESOLUTION_ENTRY& row, const FRAME_GEOMETRY& geometry, const uint8_t* frame,
                  uint32_t frameSize, uint8_t* top, int32_t linePitch, FIELD_OUTPUT output, FRAME_VERDICT* verdict) {
    const int fields = row.fieldsPerFrame;
    const int standard = IsPalRow(row) ? 2 : 1;

    FIELD_DECODE_PARAMS params;
    memset(&params, 0, sizeof params);
    params.source = frame;
    params.sourceSize = frameSize;
    params.frameStart = frame;
    params.linePitch = linePitch;
    params.fieldPitch = fields * linePitch;
    params.fieldCount = (uint8_t)fields;
    params.skipLines = row.extraLines;
    params.codedLines = geometry.codedLines;
    params.codedWidth = geometry.codedWidth;
    params.storeWidth = geometry.codedWidth;
    params.storeLines = geometry.codedLines - row.extraLines;
    params.output = output;
    params.destination = fields == 2 ? FieldStartLine(row.code, standard, top, 1, linePitch) : top;
    params.verdict = &verdict->field[0];

    const bool uncompressed = IsUncompressedCode(row.code);
    // Field 2 follows field 1 and its end mark, or lies where field 1's
    // "AVI1" segment says (the frame's start when it has none).
    const uint64_t offset = uncompressed ? (uint64_t)geometry.codedLines * geometry.codedWidth * 2 + 4
                                         : ReadAvi1FieldSize(frame, frameSize, JPEG_MARKER_APP0);
    // Field 1's coded data ends where field 2 begins, when the frame says
    // where that is.
    if (fields > 1 && !uncompressed && offset > 0 && offset < frameSize) params.fieldEnd = frame + offset;
    if (uncompressed)
        DecodeUncompressedField(&params);
    else
        DecodeJpegField(&params);

    if (fields > 1) {
        params.sourceSize = frameSize;
        params.destination = FieldStartLine(row.code, standard, top, 2, linePitch);
        params.verdict = &verdict->field[1];
        params.fieldEnd = nullptr;
        // An offset at or beyond the frame's end leaves field 2's lines as
        // they were.
        if (offset >= frameSize) {
            NoteFieldDamage(params.verdict, FIELD_OUTSIDE_FRAME, 0);
        } else {
            params.source = frame + offset;
            if (uncompressed)
                DecodeUncompressedField(&params);
            else
                DecodeJpegField(&params);
        }
    }
    verdict->fields = (uint32_t)fields;
    for (int f = 0; f < fields && f < 2; ++f)
        if (verdict->field[f].faults) verdict->damagedFields |= 1u << f;
}

// The fields' samples woven into a 4:2:2 bitmap of the frame's own size,
// top line first; a frame of another size is refused, not resampled.
LRESULT DecodeSamplesFrame(const RESOLUTION_ENTRY& row, const FRAME_GEOMETRY& geometry, FIELD_OUTPUT kind,
                           const ICDECOMPRESS* request, FRAME_VERDICT* verdict) {
    const BITMAPINFOHEADER* output = request->lpbiOutput;
    if (geometry.codedWidth % 2 != 0 || output->biWidth != geometry.codedWidth ||
        DibLineCount(output->biHeight) != geometry.height)
        return ICERR_BADFORMAT;
    const size_t rowBytes = (size_t)geometry.codedWidth * 2;
    if (output->biSizeImage != 0 && output->biSizeImage < rowBytes * (size_t)geometry.height)
        return ICERR_BADFORMAT;
    const uint8_t* frame = (const uint8_t*)request->lpInput;
    const uint32_t frameSize = request->lpbiInput->biSizeImage;
    // As for RGB: a frame without picture data leaves the bitmap as it was;
    // an empty one, AVI's drop frame, decodes nothing and is not refused.
    if (frameSize != 0 && !HoldsPictureData(row, frame, frameSize)) return ICERR_BADFORMAT;
    DecodeFields(row, geometry, frame, frameSize, (uint8_t*)request->lpOutput, (int32_t)rowBytes, kind, verdict);
    return ICERR_OK;
}

}  // namespace

LRESULT DecompressBegin(CODEC_INSTANCE* instance, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
    if (!instance) return ICERR_UNSUPPORTED;
    ResetPerfStats();
    try {
        // The running sequence ends with the statistics already reset, so
        // it leaves no report.
        if (instance->decompressing) DecompressEnd(instance);
        LRESULT result = DecompressQuery(instance, input, output);
        if (result != ICERR_OK) return result;
        // The stream of the sequence: the resolution its frames are decoded
        // with (the query just recorded it from a full format block; a plain
        // header names none and keeps what the instance or the process
        // knew), and the format every frame must name.
        DECOMPRESS_SEQUENCE& d = instance->decompression;
        d.row = d.hasQueriedRow ? d.queriedRow : LoadDecompressIndex();
        d.input = *input;
        // A compressing instance keeps its scratch picture; the decompressor
        // only ever grows it.
        if (!instance->compressing) FreeScratch(instance);
        instance->decompressing = 1;
        return ICERR_OK;
    } catch (...) {
        return ICERR_MEMORY;
    }
}

LRESULT DecompressFrame(CODEC_INSTANCE* instance, ICDECOMPRESS* request, DWORD) {
    if (!instance) return ICERR_UNSUPPORTED;
    if (!request) return ICERR_BADFORMAT;
    const int64_t start = ReadPerfCounter();
    // A refused or failed frame leaves a verdict of no frame decoded.
    memset(&instance->verdict, 0, sizeof instance->verdict);
    LRESULT result;
    try {
        result = DecodeFrame(instance, request);
    } catch (...) {
        memset(&instance->verdict, 0, sizeof instance->verdict);
        return ICERR_INTERNAL;
    }
    if (result != ICERR_OK) memset(&instance->verdict, 0, sizeof instance->verdict);
    if (result == ICERR_OK) AddFrameTime(start, ReadPerfCounter());
    return result;
}

LRESULT GetFrameVerdict(CODEC_INSTANCE* instance, void* record, DWORD size) {
    if (!instance) return ICERR_UNSUPPORTED;
    if (!record) return (LRESULT)sizeof(FRAME_VERDICT);
    if (size < sizeof(FRAME_VERDICT)) return ICERR_BADSIZE;
    memcpy(record, &instance->verdict, sizeof(FRAME_VERDICT));
    return ICERR_OK;
}

LRESULT DecompressEnd(CODEC_INSTANCE* instance) {
    if (!instance || !instance->decompressing) return ICERR_OK;
    instance->decompressing = 0;
    if (!instance->compressing) FreeScratch(instance);
    ReportPerfStats(REPORT_TITLE_DECOMPRESSION);
    return ICERR_OK;
}
