/*
 * Describes the library's two dialogs as constant data and finds one by its resource id. Each
 * control array is tied to a record in g_DialogLayouts that holds its address and its length, the
 * latter taken by CountOf, so a row can be added without changing a count by hand.
 * FindDialogLayout hands out pointers into that table, which stays valid for the life of the
 * program.
 */
#include "resources/dialog_layouts.h"

#include "resources/resource_ids.h"

namespace {

// Every control is a visible child unless said otherwise.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// A control without WS_VISIBLE still exists and answers to its id. The configuration dialog reads
// IDC_FORCE_COMPATIBLE back on Close, so that row is needed although it is not shown.
constexpr DWORD kHiddenChild = WS_CHILD;

// The last four numbers are x, y, width and height: Close spans 175 to 204 across and 204 to 218
// down, inside the 213 by 227 dialog. IDC_STATIC repeats, so those rows cannot be told apart by
// id.
constexpr DIALOG_CONTROL kConfigurationControls[] = {
    {IDC_ENABLE_CODEC, "Button", "Enable Codec", 0, kHiddenChild | BS_AUTOCHECKBOX, 15, 210, 8, 8},
    {IDOK, "Button", "Close", 0, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 175, 204, 29, 14},
    {IDC_ABOUT, "Button", "About", 0, kChild | WS_TABSTOP | BS_PUSHBUTTON, 126, 204, 29, 14},
    {IDC_STATIC, "Static", VEXA_PRODUCT_NAME, 0, kChild | WS_GROUP | SS_LEFT, 100, 23, 101, 8},
    {IDC_MESSAGE_LIST, "ListBox", nullptr, 0,
     kChild | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOSEL |
         LBS_NOINTEGRALHEIGHT,
     7, 126, 198, 64},
    {IDC_STATIC, "Static", "Resolution:", 0, kChild | SS_LEFT, 7, 85, 36, 8},
    {IDC_FORCE_COMPATIBLE, "Button", "Force compatible with Vexa", 0,
     kHiddenChild | BS_AUTOCHECKBOX, 41, 210, 8, 8},
    {IDC_UNUSED_TEXT, "Static", "", 0, kHiddenChild | SS_LEFT, 29, 210, 8, 8},
    {IDC_RESOLUTION, "ComboBox", nullptr, 0,
     kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 60, 84, 87, 141},
    {IDC_STATIC, "Static", nullptr, IDB_LOGO, kChild | SS_BITMAP, 7, 9, 76, 28},
    {IDC_STATIC, "Button", "", 0, kChild | BS_GROUPBOX, 6, 3, 199, 36},
    {IDC_FORMAT_LABEL, "Static", "Format:", 0, kChild | SS_LEFT, 7, 50, 35, 8},
    {IDC_TYPE_LABEL, "Static", "Type:", 0, kChild | SS_LEFT, 7, 67, 19, 8},
    // Each radio button starts a group of its own, so clicking one does not
    // clear its partner; the dialog procedure does that.
    {IDC_NTSC, "Button", "NTSC", 0, kChild | WS_GROUP | BS_AUTORADIOBUTTON, 54, 50, 35, 10},
    {IDC_PAL, "Button", "PAL", 0, kChild | WS_GROUP | BS_AUTORADIOBUTTON, 112, 50, 29, 10},
    {IDC_INTERLACED, "Button", "Interlaced", 0, kChild | WS_GROUP | BS_AUTORADIOBUTTON, 53, 67, 47,
     10},
    {IDC_PROGRESSIVE, "Button", "Progressive", 0, kChild | WS_GROUP | BS_AUTORADIOBUTTON, 112, 67,
     53, 10},
    {IDC_COLOR_SPACE, "Button", "Source has ITU-R 601 video levels", 0,
     kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 15, 108, 123, 13},
};

// The information dialog's procedure ends the box on IDOK alone, so the button must keep that id.
constexpr DIALOG_CONTROL kInformationControls[] = {
    {IDOK, "Button", "OK", 0, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 69, 79, 50, 14},
    // Filled with the about text when the dialog opens.
    {IDC_ABOUT_TEXT, "Static", "", 0, kChild | SS_CENTER | SS_SUNKEN, 23, 10, 145, 62},
};

// N is deduced from the array's type, so passing a plain pointer fails to compile instead of
// giving a wrong count.
template <typename T, int N>
constexpr int CountOf(const T (&)[N]) {
    return N;
}

}  // namespace

// The extern declaration in the header gives this table external linkage; a const at namespace
// scope would otherwise be private to this file.
const DIALOG_LAYOUT g_DialogLayouts[] = {
    // No system menu: the configuration dialog has no close box.
    {IDD_CONFIGURATION, CODEC_NAME " Configuration", "MS Sans Serif", 8,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_3DLOOK | DS_CENTER | DS_SETFONT, 213,
     227, kConfigurationControls, CountOf(kConfigurationControls)},
    {IDD_INFORMATION, CODEC_NAME " Information", "MS Sans Serif", 8,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 192, 103,
     kInformationControls, CountOf(kInformationControls)},
};

const int g_DialogLayoutCount = CountOf(g_DialogLayouts);

// An id without a layout gives null, so callers must check before reading the result.
const DIALOG_LAYOUT* FindDialogLayout(int id) {
    for (int i = 0; i < g_DialogLayoutCount; ++i)
        if (g_DialogLayouts[i].id == id) return &g_DialogLayouts[i];
    return nullptr;
}
