// The driver's entry points: the message dispatcher and the attach and
// detach hook.
#pragma once

#include "platform/platform.h"

extern "C" {
VEXA_EXPORT LRESULT CALLBACK DriverProc(DWORD_PTR dwDriverId, HDRVR hDriver, UINT uMsg,
                                        LPARAM lParam1, LPARAM lParam2);
BOOL WINAPI DllMain(HINSTANCE hModule, DWORD reason, LPVOID reserved);
}

#define DEFAULT_QUALITY 7500
