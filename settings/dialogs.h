// The configuration and information dialogs. The procedures are written
// against the Win32 dialog calls only, so every build runs the same code:
// Windows over its own dialog manager and the resource script, Linux over
// the in-memory dialogs of platform/posix.
#pragma once

#include "driver/instance.h"

// Run the dialog modally; return 0 whatever the user did, and also when the
// dialog could not be shown. The instance is only handed on, never read:
// the dispatcher passes none, since the host may close the instance while
// the dialog runs.
LRESULT ShowConfigurationDialog(CODEC_INSTANCE* instance, HWND parent);
LRESULT ShowInformationDialog(CODEC_INSTANCE* instance, HWND parent);

INT_PTR CALLBACK ConfigurationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK InformationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Refills the resolution list for the current standard and scan type,
// selects its first entry and saves the settings.
void FillResolutionList(HWND dialog);

// The about text of the information dialog: seven lines separated by line
// feeds.
extern const char g_AboutText[];
