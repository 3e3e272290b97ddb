// What the field decoders found wrong inside the fields of the frame an
// instance decoded last. A frame whose coded data is corrupt still decodes
// to a picture (the JPEG library conceals what it cannot read and goes on),
// and ICM_DECOMPRESS answers ICERR_OK for it as for any frame; a host that
// wants to know asks the codec's own message afterwards.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

// The codec's own message, in the range of messages a codec may give its
// own meaning (from ICM_USER); no standard message uses this number.
// lParam1: a FRAME_VERDICT to fill, or null to ask its size; lParam2: the
// bytes it holds.
#define ICM_VEXA_GET_FRAME_VERDICT (ICM_USER + 0x0400)

// The first fault met in a field. The numbers are stored in hosts' records:
// they never change meaning.
enum FIELD_DAMAGE {
    FIELD_WHOLE = 0,
    FIELD_BAD_CODE = 1,         // an invalid Huffman code in the coded data
    FIELD_DATA_ENDS_EARLY = 2,  // the coded data ends (a marker, or the frame's end) before the last block
    FIELD_DATA_LEFT_OVER = 3,   // coded data left after the last block, before the next marker
    FIELD_PAST_ITS_END = 4,     // the field's data runs past where the frame says the field ends
    FIELD_WRONG_MARKER = 5,     // another marker where a restart marker belongs
    FIELD_DECODER_STOPPED = 6,  // the JPEG library stopped on an error: the field's lines from there are not decoded
    FIELD_NO_END_MARK = 7,      // an uncompressed field without its end mark
    FIELD_OUTSIDE_FRAME = 8,    // the field, or part of it, lies beyond the frame's end
};

struct FIELD_VERDICT {
    uint32_t damage;  // FIELD_DAMAGE of the first fault, FIELD_WHOLE when none
    uint32_t faults;  // faults met in the field, the first included
    uint32_t line;    // coded lines of the field decoded before the first fault
    uint32_t decoded; // coded lines of the field decoded in all (0: nothing of it could be read)
};

struct FRAME_VERDICT {
    uint32_t fields;         // fields of the frame decoded last; 0 when none was decoded
    uint32_t damagedFields;  // bit 0: field 1 has a fault, bit 1: field 2
    uint32_t reserved[2];
    FIELD_VERDICT field[2];
};
static_assert(sizeof(FIELD_VERDICT) == 16, "FIELD_VERDICT is a stored record");
static_assert(sizeof(FRAME_VERDICT) == 48, "FRAME_VERDICT is a stored record");
static_assert(offsetof(FRAME_VERDICT, field) == 16, "FRAME_VERDICT is a stored record");

// A fault in the field: the first one is kept, the others counted.
inline void NoteFieldDamage(FIELD_VERDICT* verdict, uint32_t damage, uint32_t line) {
    if (!verdict) return;
    if (verdict->faults++ == 0) {
        verdict->damage = damage;
        verdict->line = line;
    }
}
