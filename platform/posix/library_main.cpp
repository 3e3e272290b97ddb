// Runs the library's attach and detach hook when the shared library is
// loaded into and unloaded from a process, as the Windows loader does.
#include "driver/driver_proc.h"

namespace {

// Any distinct non-null value serves as the module handle: resources are
// linked into the library and found without it.
char g_ModuleToken;

__attribute__((constructor)) void AttachLibrary() {
    DllMain((HINSTANCE)(void*)&g_ModuleToken, DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void DetachLibrary() {
    DllMain((HINSTANCE)(void*)&g_ModuleToken, DLL_PROCESS_DETACH, nullptr);
}

}  // namespace
