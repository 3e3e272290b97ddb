// The configuration dialog: standard, scan type and resolution, the video
// level option, and the diagnostic lines. It works directly on g_Settings,
// taking the settings lock for each change and never across a call to the
// dialog's controls.
#include <stdint.h>

#include "diagnostics/diagnostics.h"
#include "format/resolution_table.h"
#include "resources/resource_ids.h"
#include "settings/dialogs.h"
#include "settings/settings.h"

namespace {

// The instance the dialog was opened for, handed on to the information
// dialog. The dialog is modal, so one at a time.
CODEC_INSTANCE* g_ConfigurationInstance;

void AddListLine(const char* text, void* list) {
    SendMessageA((HWND)list, LB_ADDSTRING, 0, (LPARAM)text);
}

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

UINT CheckState(int flag) { return flag ? BST_CHECKED : BST_UNCHECKED; }

int SelectedPosition(HWND dialog) {
    return (int)SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_GETCURSEL, 0, 0);
}

void InitializeDialog(HWND dialog, LPARAM instance) {
    g_ConfigurationInstance = (CODEC_INSTANCE*)instance;
    // The list runs from the newest line, and the list box keeps the order
    // in which lines are added.
    VisitMessages(AddListLine, (void*)GetDlgItem(dialog, IDC_MESSAGE_LIST));
    FillResolutionList(dialog);
    const CODEC_SETTINGS settings = CopySettings();
    // A position outside the list (a legacy resolution) selects nothing.
    SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_SETCURSEL,
                        (WPARAM)(INT_PTR)settings.choicePosition, 0);
    CheckDlgButton(dialog, IDC_COLOR_SPACE, CheckState(settings.colorSpace));
    CheckDlgButton(dialog, IDC_FORCE_COMPATIBLE, CheckState(settings.forceCompatible));
    CheckDlgButton(dialog, IDC_NTSC, CheckState(settings.ntsc));
    CheckDlgButton(dialog, IDC_PAL, CheckState(!settings.ntsc));
    CheckDlgButton(dialog, IDC_INTERLACED, CheckState(settings.nonProgressive));
    CheckDlgButton(dialog, IDC_PROGRESSIVE, CheckState(!settings.nonProgressive));
}

// Close: everything is read back from the controls and recomputed.
void AcceptSettings(HWND dialog) {
    const uint8_t colorSpace = IsChecked(dialog, IDC_COLOR_SPACE) ? 1 : 0;
    const uint8_t forceCompatible = IsChecked(dialog, IDC_FORCE_COMPATIBLE) ? 1 : 0;
    const int16_t ntsc = IsChecked(dialog, IDC_NTSC) ? 1 : 0;
    const int16_t nonProgressive = IsChecked(dialog, IDC_INTERLACED) ? 1 : 0;
    // -1 when nothing is selected: that picks the legacy row just before
    // the list.
    const int16_t position = (int16_t)SelectedPosition(dialog);
    LockSettings();
    g_Settings.colorSpace = colorSpace;
    g_Settings.forceCompatible = forceCompatible;
    g_Settings.ntsc = ntsc;
    g_Settings.nonProgressive = nonProgressive;
    g_Settings.choicePosition = position;
    g_Settings.compressIndex = ResolutionIndexFromPosition(
        g_Settings.ntsc, g_Settings.nonProgressive, g_Settings.choicePosition);
    const RESOLUTION_ENTRY& row = g_ResolutionTable[g_Settings.compressIndex];
    g_Settings.choice = FindChoice(row.code, row.standard);
    UnlockSettings();
    SaveSettings();
}

// A standard or scan-type button: the flag changes at once and is saved with
// the unchanged resolution; the resolution itself changes only on Close.
void SetStandard(HWND dialog, int ntsc) {
    LockSettings();
    g_Settings.ntsc = (int16_t)ntsc;
    UnlockSettings();
    CheckDlgButton(dialog, ntsc ? IDC_PAL : IDC_NTSC, BST_UNCHECKED);
    FillResolutionList(dialog);
}

void SetScanType(HWND dialog, int nonProgressive) {
    LockSettings();
    g_Settings.nonProgressive = (int16_t)nonProgressive;
    UnlockSettings();
    CheckDlgButton(dialog, nonProgressive ? IDC_PROGRESSIVE : IDC_INTERLACED, BST_UNCHECKED);
    FillResolutionList(dialog);
}

void HandleCommand(HWND dialog, int id) {
    switch (id) {
        case IDOK:
            AcceptSettings(dialog);
            EndDialog(dialog, 1);
            break;
        case IDCANCEL:
            // Nothing is restored: what the buttons changed stays changed
            // and saved.
            EndDialog(dialog, 0);
            break;
        case IDC_ABOUT:
            ShowInformationDialog(g_ConfigurationInstance, dialog);
            break;
        case IDC_COLOR_SPACE: {
            LockSettings();
            g_Settings.colorSpace = g_Settings.colorSpace ? 0 : 1;
            const uint8_t colorSpace = g_Settings.colorSpace;
            UnlockSettings();
            CheckDlgButton(dialog, IDC_COLOR_SPACE, CheckState(colorSpace));
            break;
        }
        case IDC_RESOLUTION: {
            const int16_t position = (int16_t)SelectedPosition(dialog);
            LockSettings();
            g_Settings.choicePosition = position;
            UnlockSettings();
            break;
        }
        case IDC_NTSC:
            SetStandard(dialog, 1);
            break;
        case IDC_PAL:
            SetStandard(dialog, 0);
            break;
        case IDC_INTERLACED:
            SetScanType(dialog, 1);
            break;
        case IDC_PROGRESSIVE:
            SetScanType(dialog, 0);
            break;
        default:
            break;
    }
}

}  // namespace

LRESULT ShowConfigurationDialog(CODEC_INSTANCE* instance, HWND parent) {
    DialogBoxParamA(g_hModule, MAKEINTRESOURCEA(IDD_CONFIGURATION), parent, ConfigurationDialogProc,
                    (LPARAM)instance);
    return 0;
}

INT_PTR CALLBACK ConfigurationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            InitializeDialog(dialog, lParam);
            return TRUE;
        case WM_COMMAND:
            // The notification code is not looked at: every notification of
            // the combo box re-reads its selection.
            HandleCommand(dialog, LOWORD(wParam));
            return FALSE;
        default:
            return FALSE;
    }
}

void FillResolutionList(HWND dialog) {
    SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_RESETCONTENT, 0, 0);
    const CODEC_SETTINGS settings = CopySettings();
    int base = ChoiceListBase(settings.ntsc, settings.nonProgressive);
    int length = ChoiceListLength(settings.nonProgressive);
    for (int choice = base; choice < base + length; ++choice)
        SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_ADDSTRING, 0,
                            (LPARAM)g_ResolutionChoices[choice].name);
    SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_SETCURSEL, 0, 0);
    SaveSettings();
}
