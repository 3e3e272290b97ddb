// Ids of the library's dialogs, their controls and the logo bitmap, shared by
// the dialog procedures, the dialog layouts and the resource script.
#pragma once

#include "driver/codec_info.h"
#include "resources/version_info.h"

// Controls that the dialogs never address.
#define IDC_STATIC (-1)

#define IDD_CONFIGURATION 101
#define IDC_ENABLE_CODEC 1019
#define IDC_ABOUT 1025
#define IDC_MESSAGE_LIST 1026
#define IDC_FORCE_COMPATIBLE 1029
#define IDC_COLOR_SPACE 1030
#define IDC_UNUSED_TEXT 1033
#define IDC_RESOLUTION 1034
#define IDC_FORMAT_LABEL 1035
#define IDC_TYPE_LABEL 1036
#define IDC_NTSC 1037
#define IDC_PAL 1038
#define IDC_INTERLACED 1040
#define IDC_PROGRESSIVE 1041

#define IDD_INFORMATION 103
#define IDC_ABOUT_TEXT 1015

#define IDB_LOGO 137
