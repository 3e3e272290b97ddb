// One codec instance per open of the driver, and the ids that stand for
// them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "decompress/frame_verdict.h"
#include "platform/platform.h"

// The id of an open made without an ICOPEN record (a configuration-only
// open, as a control panel makes). It owns no memory and is never used as an
// instance address.
#define CONFIGURATION_DRIVER_ID ((DWORD_PTR)0xFFFF0000u)

// Working memory of the encoders: grows to the largest request of a
// sequence and stays, so the frames of a sequence allocate nothing.
struct WORK_BUFFER {
    uint8_t* bytes;
    size_t size;
};

// What a compression sequence was begun with: the resolution and template
// the settings named at ICM_COMPRESS_BEGIN, which every frame of the
// sequence is made with, whatever the settings say by then (another
// instance's ICM_SETSTATE, a dialog).
struct COMPRESS_SEQUENCE {
    int32_t row;     // the row of g_ResolutionTable
    int32_t choice;  // the header template's choice
};

// The stream an instance decodes. A query or begin with a full format block
// records the block's resolution in queriedRow; a begin fixes the row the
// sequence's frames are decoded with and the stream format they must name.
// An instance that never saw a full block decodes, outside a sequence, with
// the resolution the process last recorded.
struct DECOMPRESS_SEQUENCE {
    uint8_t hasQueriedRow;   // queriedRow holds this instance's own query
    int32_t queriedRow;      // a row of g_ResolutionTable
    int32_t row;             // the running sequence's row
    BITMAPINFOHEADER input;  // the stream format the sequence began with
};

struct CODEC_INSTANCE {
    uint8_t compressing;
    uint8_t decompressing;
    uint8_t* scratch;    // picture buffer for resampling, owned
    size_t scratchSize;  // bytes held by scratch
    uint32_t frameBound; // the compressed frame size the running compression began with
    WORK_BUFFER work;    // the encoders' working memory, owned
    COMPRESS_SEQUENCE compression;
    DECOMPRESS_SEQUENCE decompression;
    FRAME_VERDICT verdict;  // what the last ICM_DECOMPRESS found inside its fields
    // The id DRV_OPEN gave for this instance, the messages being handled
    // for it right now, and whether a DRV_CLOSE waits for them to finish.
    DWORD_PTR id;
    uint32_t messagesInFlight;
    uint8_t closing;
    // Every open instance is on one list, so that its id finds it and
    // unloading the library with instances still open releases them.
    CODEC_INSTANCE* nextOpen;
    CODEC_INSTANCE* previousOpen;
};

// The record's dwSize bounds what is read and written of it: a record too
// short for fccType is refused, one too short for dwError gets no error.
// The new instance's id is in its id field.
CODEC_INSTANCE* OpenInstance(ICOPEN* open);

// Ends the sequences of the instance an id stands for and frees it, once
// the messages being handled for it on other threads have finished; from
// the moment it starts, the id finds nothing. 1 when the id was open; 0,
// touching nothing, when it is not (closed already or being closed, or
// never given).
LRESULT CloseInstance(DWORD_PTR driverId);

// The open instance an id stands for, held for one message: it is not
// freed before ReleaseInstance. Null for 0, the configuration id, and every
// id that is not an open instance's; only the id's value is looked at, so a
// stale or made-up id reads no memory. Safe on any thread.
CODEC_INSTANCE* AcquireInstance(DWORD_PTR driverId);
void ReleaseInstance(CODEC_INSTANCE* instance);

// Whether an id stands for an open instance right now.
bool IsOpenInstanceId(DWORD_PTR driverId);

// Ends the sequences of every instance still open and frees it; run when
// the library is unloaded.
void CloseAllInstances();

// Releases the instance's scratch picture.
void FreeScratch(CODEC_INSTANCE* instance);

// At least bytes of the buffer, grown when needed; throws std::bad_alloc.
uint8_t* GrowWorkBuffer(WORK_BUFFER* buffer, size_t bytes);
void FreeWorkBuffer(WORK_BUFFER* buffer);
