// The local heap of the codec instances, over the C heap.
#include "platform/platform.h"

#include <stdlib.h>

HLOCAL WINAPI LocalAlloc(UINT uFlags, size_t uBytes) {
    if (uBytes == 0) uBytes = 1;
    return (uFlags & LMEM_ZEROINIT) ? calloc(1, uBytes) : malloc(uBytes);
}

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
    free(hMem);
    return nullptr;
}
