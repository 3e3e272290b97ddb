#include "driver/instance.h"

#include <stdlib.h>

#include <new>

#include "compress/compress.h"
#include "decompress/decompress.h"

namespace {

// Instances may be opened and closed on several threads at once.
SRWLOCK g_InstanceLock = SRWLOCK_INIT;
CODEC_INSTANCE* g_OpenInstances = nullptr;

void LinkInstance(CODEC_INSTANCE* instance) {
    AcquireSRWLockExclusive(&g_InstanceLock);
    instance->previousOpen = nullptr;
    instance->nextOpen = g_OpenInstances;
    if (g_OpenInstances) g_OpenInstances->previousOpen = instance;
    g_OpenInstances = instance;
    ReleaseSRWLockExclusive(&g_InstanceLock);
}

// Takes the instance off the list. False when it is not on it (closed
// already, or never opened): the address is only compared, never read.
bool UnlinkInstance(CODEC_INSTANCE* instance) {
    AcquireSRWLockExclusive(&g_InstanceLock);
    CODEC_INSTANCE* open = g_OpenInstances;
    while (open && open != instance) open = open->nextOpen;
    if (open) {
        if (open->previousOpen)
            open->previousOpen->nextOpen = open->nextOpen;
        else
            g_OpenInstances = open->nextOpen;
        if (open->nextOpen) open->nextOpen->previousOpen = open->previousOpen;
    }
    ReleaseSRWLockExclusive(&g_InstanceLock);
    return open != nullptr;
}

CODEC_INSTANCE* FirstOpenInstance() {
    AcquireSRWLockExclusive(&g_InstanceLock);
    CODEC_INSTANCE* first = g_OpenInstances;
    ReleaseSRWLockExclusive(&g_InstanceLock);
    return first;
}

// The ICOPEN record holds the field when its stated size reaches past it.
// A size of 0 is a record whose size was never filled in: all of it.
#define OPEN_RECORD_HOLDS(open, field) \
    ((open)->dwSize == 0 || (open)->dwSize >= offsetof(ICOPEN, field) + sizeof((open)->field))

}  // namespace

CODEC_INSTANCE* OpenInstance(ICOPEN* open) {
    if (!OPEN_RECORD_HOLDS(open, fccType) || open->fccType != ICTYPE_VIDEO) return nullptr;
    const bool reportsError = OPEN_RECORD_HOLDS(open, dwError);
    CODEC_INSTANCE* instance = (CODEC_INSTANCE*)LocalAlloc(LMEM_ZEROINIT, sizeof(CODEC_INSTANCE));
    if (!instance) {
        if (reportsError) open->dwError = ICERR_MEMORY;
        return nullptr;
    }
    instance->compressing = 0;
    instance->decompressing = 0;
    instance->scratch = nullptr;
    instance->scratchSize = 0;
    LinkInstance(instance);
    if (reportsError) open->dwError = ICERR_OK;
    return instance;
}

LRESULT CloseInstance(CODEC_INSTANCE* instance) {
    // Off the list first, so that of two closes of one id only one frees it.
    if (!UnlinkInstance(instance)) return 0;
    if (instance->compressing) EndCompress(instance);
    if (instance->decompressing) DecompressEnd(instance);
    FreeScratch(instance);
    FreeWorkBuffer(&instance->work);
    LocalFree(instance);
    return 1;
}

void CloseAllInstances() {
    while (CODEC_INSTANCE* instance = FirstOpenInstance()) CloseInstance(instance);
}

CODEC_INSTANCE* FindOpenInstance(DWORD_PTR driverId) {
    if (driverId == 0 || driverId == CONFIGURATION_DRIVER_ID) return nullptr;
    AcquireSRWLockExclusive(&g_InstanceLock);
    CODEC_INSTANCE* open = g_OpenInstances;
    while (open && (DWORD_PTR)open != driverId) open = open->nextOpen;
    ReleaseSRWLockExclusive(&g_InstanceLock);
    return open;
}

void FreeScratch(CODEC_INSTANCE* instance) {
    free(instance->scratch);
    instance->scratch = nullptr;
    instance->scratchSize = 0;
}

uint8_t* GrowWorkBuffer(WORK_BUFFER* buffer, size_t bytes) {
    if (buffer->size < bytes) {
        void* larger = malloc(bytes);
        if (!larger) throw std::bad_alloc();
        free(buffer->bytes);
        buffer->bytes = (uint8_t*)larger;
        buffer->size = bytes;
    }
    return buffer->bytes;
}

void FreeWorkBuffer(WORK_BUFFER* buffer) {
    free(buffer->bytes);
    buffer->bytes = nullptr;
    buffer->size = 0;
}
