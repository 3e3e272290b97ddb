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

void UnlinkInstance(CODEC_INSTANCE* instance) {
    AcquireSRWLockExclusive(&g_InstanceLock);
    if (instance->previousOpen)
        instance->previousOpen->nextOpen = instance->nextOpen;
    else
        g_OpenInstances = instance->nextOpen;
    if (instance->nextOpen) instance->nextOpen->previousOpen = instance->previousOpen;
    ReleaseSRWLockExclusive(&g_InstanceLock);
}

CODEC_INSTANCE* FirstOpenInstance() {
    AcquireSRWLockExclusive(&g_InstanceLock);
    CODEC_INSTANCE* first = g_OpenInstances;
    ReleaseSRWLockExclusive(&g_InstanceLock);
    return first;
}

}  // namespace

CODEC_INSTANCE* OpenInstance(ICOPEN* open) {
    if (open->fccType != ICTYPE_VIDEO) return nullptr;
    CODEC_INSTANCE* instance = (CODEC_INSTANCE*)LocalAlloc(LMEM_ZEROINIT, sizeof(CODEC_INSTANCE));
    if (!instance) {
        open->dwError = ICERR_MEMORY;
        return nullptr;
    }
    instance->compressing = 0;
    instance->decompressing = 0;
    instance->scratch = nullptr;
    instance->scratchSize = 0;
    LinkInstance(instance);
    open->dwError = ICERR_OK;
    return instance;
}

LRESULT CloseInstance(CODEC_INSTANCE* instance) {
    if (instance->compressing) EndCompress(instance);
    if (instance->decompressing) DecompressEnd(instance);
    FreeScratch(instance);
    FreeWorkBuffer(&instance->work);
    UnlinkInstance(instance);
    LocalFree(instance);
    return 1;
}

void CloseAllInstances() {
    while (CODEC_INSTANCE* instance = FirstOpenInstance()) CloseInstance(instance);
}

CODEC_INSTANCE* InstanceFromDriverId(DWORD_PTR driverId) {
    if (driverId == 0 || driverId == CONFIGURATION_DRIVER_ID) return nullptr;
    return (CODEC_INSTANCE*)driverId;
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
