/* A plain C host built against the public header only, linked against the
 * shared library: it opens the codec and reads its identity. */
#include <stdio.h>
#include <string.h>

#include <vexacodec/vexacodec.h>

int main(void) {
    ICOPEN open;
    ICINFO info;
    DWORD_PTR id;
    memset(&open, 0, sizeof open);
    open.dwSize = sizeof open;
    open.dwFlags = ICMODE_DECOMPRESS;
    open.fccType = ICTYPE_VIDEO;
    open.fccHandler = VEXA_FOURCC;
    id = (DWORD_PTR)DriverProc(0, NULL, DRV_OPEN, 0, (LPARAM)&open);
    if (!id) return 1;
    if (DriverProc(id, NULL, ICM_GETINFO, (LPARAM)&info, sizeof info) != (LRESULT)sizeof info) return 2;
    if (info.fccHandler != VEXA_FOURCC || sizeof(ICINFO) != 568) return 3;
    if (DriverProc(id, NULL, DRV_CLOSE, 0, 0) != 1) return 4;
    printf("ok\n");
    return 0;
}
