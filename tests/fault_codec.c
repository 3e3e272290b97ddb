/* A codec library that fails where a test says: it loads the real codec and
 * hands every message on to its DriverProc, except
 *   ICM_COMPRESS of frame VEXA_FAULT_COMPRESS_FRAME (lFrameNum), and
 *   ICM_DECOMPRESS of a frame VEXA_FAULT_DECOMPRESS_LENGTH bytes long,
 * which answer ICERR_INTERNAL without calling the codec. vexa loads it in
 * place of the codec through VEXA_CODEC_LIBRARY. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>

#include <vexacodec/vexacodec.h>

static VEXA_DRIVER_PROC g_Real;
static long g_CompressFrame = -1;
static long g_DecompressLength = -1;
static pthread_once_t g_Once = PTHREAD_ONCE_INIT;

static long Setting(const char* name) {
    const char* text = getenv(name);
    return text && *text ? atol(text) : -1;
}

static void LoadReal(void) {
    void* library = dlopen(VEXA_REAL_CODEC, RTLD_NOW | RTLD_LOCAL);
    if (library) g_Real = (VEXA_DRIVER_PROC)dlsym(library, "DriverProc");
    g_CompressFrame = Setting("VEXA_FAULT_COMPRESS_FRAME");
    g_DecompressLength = Setting("VEXA_FAULT_DECOMPRESS_LENGTH");
}

LRESULT DriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM p1, LPARAM p2) {
    pthread_once(&g_Once, LoadReal);
    if (!g_Real) return message == DRV_OPEN ? 0 : ICERR_INTERNAL;
    if (message == ICM_COMPRESS && p1) {
        const ICCOMPRESS* request = (const ICCOMPRESS*)p1;
        if (request->lFrameNum == g_CompressFrame) return ICERR_INTERNAL;
    }
    if (message == ICM_DECOMPRESS && p1) {
        const ICDECOMPRESS* request = (const ICDECOMPRESS*)p1;
        if (request->lpbiInput && (long)request->lpbiInput->biSizeImage == g_DecompressLength) return ICERR_INTERNAL;
    }
    return g_Real(id, driver, message, p1, p2);
}
