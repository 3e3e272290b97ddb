// The configuration and information dialogs.
#pragma once

#include "driver/instance.h"

LRESULT ShowConfigurationDialog(CODEC_INSTANCE* instance, HWND parent);
LRESULT ShowInformationDialog(CODEC_INSTANCE* instance, HWND parent);
