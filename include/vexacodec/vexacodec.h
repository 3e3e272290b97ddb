/* Vexa AVI Codec: the entry point of the installable compressor driver and
 * the records a host exchanges with it. A host loads libvexacodec and sends
 * every driver and codec message through DriverProc, as a Video for Windows
 * compression manager does. */
#ifndef VEXACODEC_VEXACODEC_H
#define VEXACODEC_VEXACODEC_H

#include "win32_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The stream type the codec writes: the characters T, Q, X, n. */
#define VEXA_FOURCC mmioFOURCC('T', 'Q', 'X', 'n')

/* Size of the compressed format block (ICM_COMPRESS_GET_FORMAT). */
#define VEXA_FORMAT_SIZE 96

typedef LRESULT (*VEXA_DRIVER_PROC)(DWORD_PTR dwDriverId, HDRVR hDriver, UINT uMsg,
                                     LPARAM lParam1, LPARAM lParam2);

LRESULT DriverProc(DWORD_PTR dwDriverId, HDRVR hDriver, UINT uMsg, LPARAM lParam1,
                   LPARAM lParam2);

#ifdef __cplusplus
}
#endif

#endif
