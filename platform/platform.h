// The one header through which the codec reaches its platform: the Win32 and
// Video for Windows records, constants and calls it uses. Windows builds take
// them from the system headers; elsewhere platform/posix supplies the same
// names over the host OS.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>
#define VEXA_EXPORT
#else
#include "platform/posix/win32_api.h"
#define VEXA_EXPORT __attribute__((visibility("default")))
#endif

#include <stddef.h>
#include <stdint.h>

// The library's module handle, recorded at process attach; every string,
// resource and dialog lookup goes through it.
extern HMODULE g_hModule;
