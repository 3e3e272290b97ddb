// The information dialog: the codec's about box.
#include "resources/resource_ids.h"
#include "settings/dialogs.h"

const char g_AboutText[] =
    CODEC_NAME " " VEXA_VERSION_TEXT " for " PLATFORM_NAME "\n"
    "Copyright (C) 2026 Vexa Technology\n"
    "\n"
    "Portions of this software are\n"
    "licensed from a partner firm.\n"
    "Portions are based on the work\n"
    "of the authors of libjpeg.";

LRESULT ShowInformationDialog(CODEC_INSTANCE* instance, HWND parent) {
    DialogBoxParamA(g_hModule, MAKEINTRESOURCEA(IDD_INFORMATION), parent, InformationDialogProc,
                    (LPARAM)instance);
    return 0;
}

INT_PTR CALLBACK InformationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            SendDlgItemMessageA(dialog, IDC_ABOUT_TEXT, WM_SETTEXT, 0, (LPARAM)g_AboutText);
            return TRUE;
        case WM_COMMAND:
            // Only OK (or Enter) ends the box; Escape and the close box
            // arrive as IDCANCEL and leave it open.
            if (LOWORD(wParam) == IDOK) EndDialog(dialog, 1);
            return FALSE;
        default:
            return FALSE;
    }
}
