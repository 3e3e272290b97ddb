// The dialogs are not built yet: showing one returns at once, as a dialog
// that could not be created does.
#include "settings/dialogs.h"

LRESULT ShowConfigurationDialog(CODEC_INSTANCE*, HWND) { return 0; }
LRESULT ShowInformationDialog(CODEC_INSTANCE*, HWND) { return 0; }
