#include "driver/instance.h"

#include <stdlib.h>

#include <new>

#include "compress/compress.h"
#include "decompress/decompress.h"

namespace {

// Instances may be opened, used and closed on several threads at once. The
// lock guards the list, the ids and every instance's messagesInFlight and
// closing; a close waits on the condition for the messages in flight.
SRWLOCK g_InstanceLock = SRWLOCK_INIT;
CONDITION_VARIABLE g_MessageFinished = CONDITION_VARIABLE_INIT;
CODEC_INSTANCE* g_OpenInstances = nullptr;

// An id is a serial number, never given twice in the process, shifted left
// by four bits with this tag in the low four: never 0, never the
// configuration id, and never an address a host could take for one (a
// pointer into an instance, a small number). A process that used up the
// serial numbers (2^28 opens in a 32-bit process) is refused further opens
// rather than given an id again.
#define INSTANCE_ID_TAG 0x9u
#define INSTANCE_ID_SHIFT 4
DWORD_PTR g_LastSerial = 0;

bool IsInstanceIdForm(DWORD_PTR driverId) { return (driverId & 0xFu) == INSTANCE_ID_TAG; }

// Under the lock. 0 when the serial numbers are used up.
DWORD_PTR IssueInstanceId() {
    if (g_LastSerial >= ((DWORD_PTR)-1 >> INSTANCE_ID_SHIFT)) return 0;
    ++g_LastSerial;
    return (g_LastSerial << INSTANCE_ID_SHIFT) | INSTANCE_ID_TAG;
}

// Under the lock: the open instance of the id, null when none is.
CODEC_INSTANCE* FindListed(DWORD_PTR driverId) {
    if (!IsInstanceIdForm(driverId)) return nullptr;
    CODEC_INSTANCE* open = g_OpenInstances;
    while (open && open->id != driverId) open = open->nextOpen;
    return open;
}

// Under the lock.
void LinkInstance(CODEC_INSTANCE* instance) {
    instance->previousOpen = nullptr;
    instance->nextOpen = g_OpenInstances;
    if (g_OpenInstances) g_OpenInstances->previousOpen = instance;
    g_OpenInstances = instance;
}

// Under the lock.
void UnlinkInstance(CODEC_INSTANCE* instance) {
    if (instance->previousOpen)
        instance->previousOpen->nextOpen = instance->nextOpen;
    else
        g_OpenInstances = instance->nextOpen;
    if (instance->nextOpen) instance->nextOpen->previousOpen = instance->previousOpen;
    instance->nextOpen = instance->previousOpen = nullptr;
}

DWORD_PTR FirstOpenId() {
    AcquireSRWLockExclusive(&g_InstanceLock);
    DWORD_PTR id = g_OpenInstances ? g_OpenInstances->id : 0;
    ReleaseSRWLockExclusive(&g_InstanceLock);
    return id;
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
    AcquireSRWLockExclusive(&g_InstanceLock);
    instance->id = IssueInstanceId();
    if (instance->id) LinkInstance(instance);
    ReleaseSRWLockExclusive(&g_InstanceLock);
    if (!instance->id) {
        LocalFree(instance);
        if (reportsError) open->dwError = ICERR_MEMORY;
        return nullptr;
    }
    if (reportsError) open->dwError = ICERR_OK;
    return instance;
}

LRESULT CloseInstance(DWORD_PTR driverId) {
    AcquireSRWLockExclusive(&g_InstanceLock);
    CODEC_INSTANCE* instance = FindListed(driverId);
    if (!instance) {
        ReleaseSRWLockExclusive(&g_InstanceLock);
        return 0;
    }
    // Off the list first: the id finds nothing from now on, so that of two
    // closes of one id only one frees it and no new message starts on it.
    UnlinkInstance(instance);
    instance->closing = 1;
    while (instance->messagesInFlight != 0)
        SleepConditionVariableSRW(&g_MessageFinished, &g_InstanceLock, INFINITE, 0);
    ReleaseSRWLockExclusive(&g_InstanceLock);

    if (instance->compressing) EndCompress(instance);
    if (instance->decompressing) DecompressEnd(instance);
    FreeScratch(instance);
    FreeWorkBuffer(&instance->work);
    LocalFree(instance);
    return 1;
}

CODEC_INSTANCE* AcquireInstance(DWORD_PTR driverId) {
    AcquireSRWLockExclusive(&g_InstanceLock);
    CODEC_INSTANCE* instance = FindListed(driverId);
    if (instance) ++instance->messagesInFlight;
    ReleaseSRWLockExclusive(&g_InstanceLock);
    return instance;
}

void ReleaseInstance(CODEC_INSTANCE* instance) {
    AcquireSRWLockExclusive(&g_InstanceLock);
    --instance->messagesInFlight;
    const bool wake = instance->closing && instance->messagesInFlight == 0;
    ReleaseSRWLockExclusive(&g_InstanceLock);
    if (wake) WakeAllConditionVariable(&g_MessageFinished);
}

bool IsOpenInstanceId(DWORD_PTR driverId) {
    AcquireSRWLockExclusive(&g_InstanceLock);
    const bool open = FindListed(driverId) != nullptr;
    ReleaseSRWLockExclusive(&g_InstanceLock);
    return open;
}

void CloseAllInstances() {
    while (DWORD_PTR id = FirstOpenId()) CloseInstance(id);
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
