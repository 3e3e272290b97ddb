// vexa: the command-line host of the codec. It loads libvexacodec and drives
// it through DriverProc alone, as a Video for Windows host does.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexacodec/vexacodec.h"

// Returns 1 when the codec cannot be loaded or lacks its entry point, and 2 for wrong usage. The
// library is loaded before the arguments are looked at, so a missing codec is reported first.
int main(int argc, char** argv) {
    const char* library = getenv("VEXA_CODEC_LIBRARY");
    if (!library) library = VEXA_DEFAULT_LIBRARY;
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        fprintf(stderr, "vexa: cannot load the codec: %s\n", dlerror());
        return 1;
    }
    VEXA_DRIVER_PROC proc = (VEXA_DRIVER_PROC)dlsym(handle, "DriverProc");
    if (!proc) {
        fprintf(stderr, "vexa: %s has no DriverProc\n", library);
        return 1;
    }
    if (argc < 2 || strcmp(argv[1], "demo") != 0) {
        fprintf(stderr, "usage: vexa demo\n");
        return 2;
    }
    ICOPEN open;
    memset(&open, 0, sizeof open);
    open.dwSize = sizeof open;
    open.fccType = ICTYPE_VIDEO;
    open.fccHandler = VEXA_FOURCC;
    // The value returned by DRV_OPEN identifies this driver instance and goes with each later
    // message.
    DWORD_PTR id = (DWORD_PTR)proc(0, nullptr, DRV_OPEN, 0, (LPARAM)&open);
    ICINFO info;
    memset(&info, 0, sizeof info);
    proc(id, nullptr, ICM_GETINFO, (LPARAM)&info, sizeof info);
    char description[129] = {0};
    // Narrows the wide characters one at a time; stopping at 128 leaves the last of the 129 bytes
    // as the terminator.
    for (int i = 0; i < 128 && info.szDescription[i]; ++i) description[i] = (char)info.szDescription[i];
    printf("%s, handler %.4s, version %08x\n", description, (const char*)&info.fccHandler,
           (unsigned)info.dwVersion);
    // The instance is closed while the library holding DriverProc is still loaded.
    proc(id, nullptr, DRV_CLOSE, 0, 0);
    dlclose(handle);
    return 0;
}
