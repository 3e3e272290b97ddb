// One codec instance per open of the driver.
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

struct CODEC_INSTANCE {
    uint8_t compressing;
    uint8_t decompressing;
    uint8_t* scratch;    // picture buffer for resampling, owned
    size_t scratchSize;  // bytes held by scratch
    uint32_t frameBound; // the compressed frame size the running compression began with
    WORK_BUFFER work;    // the encoders' working memory, owned
    FRAME_VERDICT verdict;  // what the last ICM_DECOMPRESS found inside its fields
    // Every open instance is on one list, so that unloading the library
    // with instances still open releases them.
    CODEC_INSTANCE* nextOpen;
    CODEC_INSTANCE* previousOpen;
};

// The record's dwSize bounds what is read and written of it: a record too
// short for fccType is refused, one too short for dwError gets no error.
CODEC_INSTANCE* OpenInstance(ICOPEN* open);
// 1 when the instance was open and is now freed; 0, touching nothing, when
// it is not open (closed already, or never returned by an open).
LRESULT CloseInstance(CODEC_INSTANCE* instance);

// The open instance a driver id stands for: null for 0, the configuration
// id and every id that is not an open instance's. Only the id's value is
// looked at, so a stale or made-up id reads no memory. Safe to call on
// several threads at once, as opens and closes are.
CODEC_INSTANCE* FindOpenInstance(DWORD_PTR driverId);

// Ends the sequences of every instance still open and frees it; run when
// the library is unloaded.
void CloseAllInstances();

// Releases the instance's scratch picture.
void FreeScratch(CODEC_INSTANCE* instance);

// At least bytes of the buffer, grown when needed; throws std::bad_alloc.
uint8_t* GrowWorkBuffer(WORK_BUFFER* buffer, size_t bytes);
void FreeWorkBuffer(WORK_BUFFER* buffer);
