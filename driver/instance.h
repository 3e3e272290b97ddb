// One codec instance per open of the driver.
#pragma once

#include <stddef.h>
#include <stdint.h>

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
    WORK_BUFFER work;    // the encoders' working memory, owned
    // Every open instance is on one list, so that unloading the library
    // with instances still open releases them.
    CODEC_INSTANCE* nextOpen;
    CODEC_INSTANCE* previousOpen;
};

CODEC_INSTANCE* OpenInstance(ICOPEN* open);
LRESULT CloseInstance(CODEC_INSTANCE* instance);

// The instance a driver id stands for; null for the configuration id and 0.
CODEC_INSTANCE* InstanceFromDriverId(DWORD_PTR driverId);

// Ends the sequences of every instance still open and frees it; run when
// the library is unloaded.
void CloseAllInstances();

// Releases the instance's scratch picture.
void FreeScratch(CODEC_INSTANCE* instance);

// At least bytes of the buffer, grown when needed; throws std::bad_alloc.
uint8_t* GrowWorkBuffer(WORK_BUFFER* buffer, size_t bytes);
void FreeWorkBuffer(WORK_BUFFER* buffer);
