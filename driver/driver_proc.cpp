#include "driver/driver_proc.h"

#include "compress/compress.h"
#include "decompress/decompress.h"
#include "diagnostics/diagnostics.h"
#include "driver/codec_info.h"
#include "driver/instance.h"
#include "settings/dialogs.h"
#include "settings/settings.h"

HMODULE g_hModule = nullptr;

namespace {

// Messages that a zero driver id may carry: those that come before any open.
bool AcceptedWithoutInstance(UINT message) {
    switch (message) {
        case DRV_LOAD:
        case DRV_ENABLE:
        case DRV_OPEN:
        case DRV_DISABLE:
        case DRV_FREE:
        case DRV_INSTALL:
        case DRV_REMOVE:
            return true;
        default:
            return false;
    }
}

LRESULT OpenDriver(ICOPEN* open) {
    if (!open) return (LRESULT)CONFIGURATION_DRIVER_ID;
    CODEC_INSTANCE* instance = OpenInstance(open);
    return instance ? (LRESULT)instance->id : 0;
}

// The configuration id owns nothing to close.
LRESULT CloseDriver(DWORD_PTR driverId) {
    return driverId == CONFIGURATION_DRIVER_ID ? 1 : CloseInstance(driverId);
}

// The answer to a message whose id is neither the configuration id nor an
// open instance (closed already or being closed, or never returned by an
// open): a failure, and nothing touched. DRV_CLOSE and the other driver
// messages fail with 0.
LRESULT RefuseUnknownDriverId(UINT message) { return message >= DRV_USER ? ICERR_BADHANDLE : 0; }

// Messages that run a modal dialog. Their instance is not held while the
// dialog runs: the host may close it meanwhile, on this thread from its own
// message loop too, and the dialogs work on the process's settings alone.
bool RunsDialog(UINT message) {
    return message == DRV_CONFIGURE || message == ICM_CONFIGURE || message == ICM_ABOUT;
}

LRESULT StoreDefaultQuality(DWORD* quality) {
    if (!quality) return ICERR_UNSUPPORTED;
    *quality = DEFAULT_QUALITY;
    return ICERR_OK;
}

// One message, its instance (null for the configuration id, for messages
// without an id and for the dialogs) held by the caller.
LRESULT HandleMessage(CODEC_INSTANCE* instance, DWORD_PTR dwDriverId, HDRVR hDriver, UINT uMsg, LPARAM lParam1,
                      LPARAM lParam2) {
    const BITMAPINFOHEADER* input = (const BITMAPINFOHEADER*)lParam1;
    BITMAPINFOHEADER* output = (BITMAPINFOHEADER*)lParam2;

    switch (uMsg) {
        case DRV_LOAD:
        case DRV_ENABLE:
        case DRV_DISABLE:
        case DRV_FREE:
        case DRV_QUERYCONFIGURE:
            return 1;
        case DRV_INSTALL:
        case DRV_REMOVE:
            return DRVCNF_OK;
        case DRV_OPEN:
            return OpenDriver((ICOPEN*)lParam2);
        case DRV_CLOSE:
            return CloseDriver(dwDriverId);
        case DRV_CONFIGURE:
            ShowConfigurationDialog(instance, (HWND)lParam1);
            return DRVCNF_OK;

        case ICM_COMPRESS_GET_FORMAT:
            return GetCompressFormat(input, output);
        case ICM_COMPRESS_GET_SIZE:
            return GetCompressSize(input, output);
        case ICM_COMPRESS_QUERY:
            return QueryCompress(input, output);
        case ICM_COMPRESS_BEGIN:
            return BeginCompress(instance, input, output);
        case ICM_COMPRESS:
            return CompressFrame(instance, (ICCOMPRESS*)lParam1, (DWORD)lParam2);
        case ICM_COMPRESS_END:
            return EndCompress(instance);

        case ICM_DECOMPRESS_GET_FORMAT:
            return DecompressGetFormat(instance, input, output);
        case ICM_DECOMPRESS_QUERY:
            return DecompressQuery(instance, input, output);
        case ICM_DECOMPRESS_BEGIN:
            return DecompressBegin(instance, input, output);
        case ICM_DECOMPRESS:
            return DecompressFrame(instance, (ICDECOMPRESS*)lParam1, (DWORD)lParam2);
        case ICM_DECOMPRESS_END:
            return DecompressEnd(instance);
        case ICM_VEXA_GET_FRAME_VERDICT:
            return GetFrameVerdict(instance, (void*)lParam1, (DWORD)lParam2);

        case ICM_DECOMPRESS_GET_PALETTE:
        case ICM_DRAW_QUERY:
        case ICM_DECOMPRESSEX_QUERY:
            return ICERR_BADFORMAT;

        case ICM_GETSTATE:
            return GetCodecState(instance, (void*)lParam1, (DWORD)lParam2);
        case ICM_SETSTATE:
            return SetCodecState(instance, (const void*)lParam1, (DWORD)lParam2);
        case ICM_GETINFO:
            return GetCodecInfo(instance, (ICINFO*)lParam1, (DWORD)lParam2);
        case ICM_CONFIGURE:
            if (lParam1 != -1) ShowConfigurationDialog(instance, (HWND)lParam1);
            return ICERR_OK;
        case ICM_ABOUT:
            if (lParam1 != -1) ShowInformationDialog(instance, (HWND)lParam1);
            return ICERR_OK;
        case ICM_GETDEFAULTQUALITY:
            return StoreDefaultQuality((DWORD*)lParam1);

        default:
            if (uMsg >= DRV_USER) return ICERR_UNSUPPORTED;
            return DefDriverProc(dwDriverId, hDriver, uMsg, lParam1, lParam2);
    }
}

}  // namespace

// Every id but 0 and the configuration id must be an open instance's; the
// instance stays held, so that no DRV_CLOSE frees it, until its message is
// answered.
extern "C" LRESULT CALLBACK DriverProc(DWORD_PTR dwDriverId, HDRVR hDriver, UINT uMsg, LPARAM lParam1,
                                       LPARAM lParam2) {
    if (AcceptedWithoutInstance(uMsg) || dwDriverId == CONFIGURATION_DRIVER_ID)
        return HandleMessage(nullptr, dwDriverId, hDriver, uMsg, lParam1, lParam2);
    if (dwDriverId == 0) return ICERR_UNSUPPORTED;
    // A close finds the instance itself, and waits for the messages held.
    if (uMsg == DRV_CLOSE) return HandleMessage(nullptr, dwDriverId, hDriver, uMsg, lParam1, lParam2);
    if (RunsDialog(uMsg)) {
        if (!IsOpenInstanceId(dwDriverId)) return RefuseUnknownDriverId(uMsg);
        return HandleMessage(nullptr, dwDriverId, hDriver, uMsg, lParam1, lParam2);
    }
    CODEC_INSTANCE* instance = AcquireInstance(dwDriverId);
    if (!instance) return RefuseUnknownDriverId(uMsg);
    const LRESULT result = HandleMessage(instance, dwDriverId, hDriver, uMsg, lParam1, lParam2);
    ReleaseInstance(instance);
    return result;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hModule, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_hModule = hModule;
        LoadSettings();
    } else if (reason == DLL_PROCESS_DETACH) {
        // A host that unloads the library with instances still open gets
        // them released; when the whole process ends (reserved set) the
        // system reclaims everything and nothing needs to run.
        if (!reserved) CloseAllInstances();
        FreeMessages();
    }
    return TRUE;
}
