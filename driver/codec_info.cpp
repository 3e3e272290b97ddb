#include "driver/codec_info.h"

#include <string.h>

#include "format/codec_format.h"
#include "format/resolution_table.h"
#include "settings/settings.h"

namespace {

void CopyWide(WCHAR* target, const char* text) {
    while (*text) *target++ = (WCHAR)(unsigned char)*text++;
    *target = 0;
}

}  // namespace

LRESULT GetCodecInfo(CODEC_INSTANCE*, ICINFO* info, DWORD size) {
    if (!info) return sizeof(ICINFO);
    if (size < sizeof(ICINFO)) return 0;
    info->dwSize = sizeof(ICINFO);
    info->fccType = ICTYPE_VIDEO;
    info->fccHandler = FOURCC_TQXN;
    info->dwFlags = 0;
    info->dwVersion = CODEC_VERSION;
    info->dwVersionICM = ICVERSION;
    CopyWide(info->szName, CODEC_NAME);
    CopyWide(info->szDescription, CODEC_DESCRIPTION);
    return sizeof(ICINFO);
}

LRESULT GetCodecState(CODEC_INSTANCE*, void* buffer, DWORD size) {
    // A host asking for the size this way is told 0. A buffer smaller than
    // the record gets nothing: the codec never writes past what it is given.
    if (!buffer || size < CODEC_STATE_SIZE) return 0;
    const RESOLUTION_ENTRY& row = g_ResolutionTable[LoadDecompressIndex()];
    CODEC_STATE state;
    state.tag[0] = 'C';
    state.tag[1] = 'D';
    state.code = row.code;
    state.reserved = 0;
    state.standard = IsNtscRow(row) ? 1 : 2;
    memcpy(buffer, &state, sizeof state);
    return ICERR_OK;
}

LRESULT SetCodecState(CODEC_INSTANCE*, const void* buffer, DWORD size) {
    if (!buffer || size != CODEC_STATE_SIZE) return 0;
    CODEC_STATE state;
    memcpy(&state, buffer, sizeof state);
    if (state.tag[0] != 'M' || state.tag[1] != 'C') return 0;
    int code = state.code;
    bool isNtsc = state.standard == 1;
    const char* standardName = state.standard == 2 ? "PAL" : "NTSC";
    // A sequence already running keeps the resolution it began with; the
    // next compression format and sequence take this one.
    LockSettings();
    g_Settings.choice = FindChoice(code, standardName);
    g_Settings.compressIndex = FindResolutionByCode(code, isNtsc);
    g_Settings.ntsc = IsNtscRow(g_ResolutionTable[g_Settings.compressIndex]) ? 1 : 0;
    if (IsProgressiveResolution(g_Settings.compressIndex)) {
        g_Settings.nonProgressive = 0;
        g_Settings.choicePosition = (int16_t)(g_Settings.choice - (g_Settings.ntsc ? 17 : 23));
    } else {
        g_Settings.nonProgressive = 1;
        g_Settings.choicePosition = (int16_t)(g_Settings.choice - (g_Settings.ntsc ? 1 : 9));
    }
    UnlockSettings();
    SaveSettings();
    return CODEC_STATE_SIZE;
}
