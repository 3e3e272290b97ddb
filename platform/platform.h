// The one header through which the codec reaches its platform: the Win32 and
// Video for Windows records, constants and calls it uses. Windows builds take
// them from the system headers; elsewhere platform/posix supplies the same
// names over the host OS.
#pragma once

// PLATFORM_NAME: the operating system the library is built for, as the
// about text names it.
#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>
// A GDI font-quality constant of the same name would meet the codec's own
// default quality; the codec draws no text with GDI fonts.
#undef DEFAULT_QUALITY
#define VEXA_EXPORT
#define PLATFORM_NAME "Windows"
#else
#include "platform/posix/win32_api.h"
#define VEXA_EXPORT __attribute__((visibility("default")))
#if defined(__linux__)
#define PLATFORM_NAME "Linux"
#elif defined(__APPLE__)
#define PLATFORM_NAME "macOS"
#else
#define PLATFORM_NAME "POSIX"
#endif
#endif

#include <stddef.h>
#include <stdint.h>

// The library's module handle, recorded at process attach; every string,
// resource and dialog lookup goes through it.
extern HMODULE g_hModule;
