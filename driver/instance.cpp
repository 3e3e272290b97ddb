#include "driver/instance.h"

#include <stdlib.h>

#include "compress/compress.h"
#include "decompress/decompress.h"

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
    open->dwError = ICERR_OK;
    return instance;
}

LRESULT CloseInstance(CODEC_INSTANCE* instance) {
    if (instance->compressing) EndCompress(instance);
    if (instance->decompressing) DecompressEnd(instance);
    FreeScratch(instance);
    LocalFree(instance);
    return 1;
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
