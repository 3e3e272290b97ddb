// The layouts of the library's dialogs: every control's id, window class,
// text, style, position and size, in template order. The resource script's
// DIALOG statements are generated from them, and the Linux dialog manager
// builds its dialogs from them.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

struct DIALOG_CONTROL {
    int id;
    const char* windowClass;  // "Button", "Static", "ListBox" or "ComboBox"
    const char* text;         // null: no text
    int image;                // static bitmaps: the bitmap resource id
    DWORD style;              // the complete window style, WS_VISIBLE included when shown
    int16_t x, y, width, height;  // dialog units
};

struct DIALOG_LAYOUT {
    int id;
    const char* caption;
    const char* fontName;
    int fontSize;  // points
    DWORD style;
    int16_t width, height;  // dialog units; the dialog is placed by the platform
    const DIALOG_CONTROL* controls;
    int controlCount;
};

extern const DIALOG_LAYOUT g_DialogLayouts[];
extern const int g_DialogLayoutCount;

// The layout of dialog resource id, or null.
const DIALOG_LAYOUT* FindDialogLayout(int id);
