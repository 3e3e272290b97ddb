// What the compression manager's side of the driver protocol supplies: the
// default driver procedure and the runtime's string comparison.
#include "platform/platform.h"

#include <strings.h>

LRESULT WINAPI DefDriverProc(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM) {
    // No message that reaches the default procedure needs an answer other
    // than "not handled" outside a real compression manager.
    return 0;
}

int lstrcmpiA(LPCSTR a, LPCSTR b) {
    return strcasecmp(a ? a : "", b ? b : "");
}

void WINAPI AcquireSRWLockExclusive(PSRWLOCK lock) { pthread_mutex_lock(&lock->mutex); }

void WINAPI ReleaseSRWLockExclusive(PSRWLOCK lock) { pthread_mutex_unlock(&lock->mutex); }

BOOL WINAPI SleepConditionVariableSRW(PCONDITION_VARIABLE variable, PSRWLOCK lock, DWORD, DWORD) {
    return pthread_cond_wait(&variable->cond, &lock->mutex) == 0;
}

void WINAPI WakeAllConditionVariable(PCONDITION_VARIABLE variable) { pthread_cond_broadcast(&variable->cond); }
