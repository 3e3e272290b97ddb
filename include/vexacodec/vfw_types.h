/* Vexa AVI Codec: the Video for Windows types, records, messages and
 * constants a host exchanges with DriverProc, for platforms without the real
 * headers. Every record follows its published layout (32-bit integers,
 * pointer-sized fields where Windows has them). Only names are defined here:
 * the library exports nothing but what vexacodec.h declares. */
#ifndef VEXACODEC_VFW_TYPES_H
#define VEXACODEC_VFW_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fixes the binary contract between a host and DriverProc on platforms that lack the Windows
   headers. A message number selects the operation, the two LPARAM values carry flags, sizes or
   pointers to the records below, and the answer comes back as an LRESULT. The records hold
   pointers to bitmap headers and buffers, so both sides must agree on every width, field order and
   padding byte. Nothing here runs or keeps state, but changing a type or value breaks hosts
   already built against it. */
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int64_t LONGLONG;
typedef char CHAR;
typedef uint16_t WCHAR; /* Windows wide characters are 16 bits */
/* Pointer-sized on purpose: LPARAM and LRESULT are built on it, and message parameters carry
   record addresses that a 32-bit type would truncate on a 64-bit platform. */
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t UINT_PTR;
typedef LONG_PTR LRESULT;
typedef LONG_PTR LPARAM;
typedef UINT_PTR WPARAM;
typedef LONG_PTR INT_PTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD FOURCC;

/* The struct behind the handle is left undefined, so the handle cannot be dereferenced through
   this header, and passing an HWND where an HDRVR belongs fails to compile. */
typedef struct HDRVR__* HDRVR;
typedef struct HWND__* HWND; /* ICM_CONFIGURE, ICM_ABOUT: the parent window */

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* Bits above the low 32 are ignored by this pair: 0x00030002 gives LOWORD 2 and HIWORD 3. */
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))

#ifndef mmioFOURCC
/* The first character lands in the lowest byte, so a little-endian machine stores the four in
   reading order: 'v','i','d','c' gives 0x63646976. The BYTE casts stop a negative char from
   sign-extending over the other bytes. */
#define mmioFOURCC(ch0, ch1, ch2, ch3)                                          \
    ((DWORD)(BYTE)(ch0) | ((DWORD)(BYTE)(ch1) << 8) | ((DWORD)(BYTE)(ch2) << 16) | \
     ((DWORD)(BYTE)(ch3) << 24))
#endif

/* ------------------------------------------------------------------------
 * Bitmaps */
typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    /* Signed because uncompressed RGB uses the sign for row order: positive is bottom-up, negative
       is top-down. Take the absolute value before computing sizes. */
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER, *PBITMAPINFOHEADER;

#define BI_RGB 0L
#define BI_BITFIELDS 3L

/* JPEG DIB extension */
typedef struct tagEXBMINFOHEADER {
    /* Must stay first, so that a pointer to the extended header can also be read as a plain
       BITMAPINFOHEADER. */
    BITMAPINFOHEADER bmi;
    DWORD biExtDataOffset;
} EXBMINFOHEADER;

typedef struct tagJPEGINFOHEADER {
    DWORD JPEGSize;
    DWORD JPEGProcess;
    DWORD JPEGColorSpaceID;
    DWORD JPEGBitsPerSample;
    DWORD JPEGHSubSampling;
    DWORD JPEGVSubSampling;
} JPEGINFOHEADER;

#define JPEG_PROCESS_BASELINE 0
#define JPEG_Y 1
#define JPEG_YCbCr 2
#define JPEG_RGB 3

/* ------------------------------------------------------------------------
 * Installable driver messages */
#define DRV_LOAD 0x0001
#define DRV_ENABLE 0x0002
#define DRV_OPEN 0x0003
#define DRV_CLOSE 0x0004
#define DRV_DISABLE 0x0005
#define DRV_FREE 0x0006
#define DRV_CONFIGURE 0x0007
#define DRV_QUERYCONFIGURE 0x0008
#define DRV_INSTALL 0x0009
#define DRV_REMOVE 0x000A
#define DRV_USER 0x4000
#define DRVCNF_CANCEL 0x0000
#define DRVCNF_OK 0x0001
#define DRVCNF_RESTART 0x0002

/* ------------------------------------------------------------------------
 * Installable compressor messages and records */
#define ICTYPE_VIDEO mmioFOURCC('v', 'i', 'd', 'c')

/* ICOPEN.dwFlags: what the instance is opened for. */
#define ICMODE_COMPRESS 1
#define ICMODE_DECOMPRESS 2
#define ICMODE_FASTDECOMPRESS 3
#define ICMODE_QUERY 4
#define ICMODE_FASTCOMPRESS 5
#define ICMODE_DRAW 8

/* ICCOMPRESS.dwQuality */
#define ICQUALITY_LOW 0
#define ICQUALITY_HIGH 10000
/* ICCOMPRESS.dwQuality is unsigned, so this arrives there as 0xFFFFFFFF. Test for it before
   clamping to ICQUALITY_HIGH, or the default turns into the highest quality. */
#define ICQUALITY_DEFAULT -1

/* Negative values are failures. Some messages answer with a byte count through the same LRESULT,
   so a positive result has to be read according to the message sent. */
#define ICERR_OK 0L
#define ICERR_DONTDRAW 1L
#define ICERR_NEWPALETTE 2L
#define ICERR_GOTOKEYFRAME 3L
#define ICERR_STOPDRAWING 4L
#define ICERR_UNSUPPORTED -1L
#define ICERR_BADFORMAT -2L
#define ICERR_MEMORY -3L
#define ICERR_INTERNAL -4L
#define ICERR_BADFLAGS -5L
#define ICERR_BADPARAM -6L
#define ICERR_BADSIZE -7L
#define ICERR_BADHANDLE -8L
#define ICERR_CANTUPDATE -9L
#define ICERR_ABORT -10L
#define ICERR_ERROR -100L
#define ICERR_BADBITDEPTH -200L
#define ICERR_BADIMAGESIZE -201L
#define ICERR_CUSTOM -400L

/* Standard codec messages count up from 0x4000 and the reserved group from 0x5000: ICM_DECOMPRESS
   is 0x400D, ICM_GETINFO 0x5002. A private message must avoid the numbers of both groups. */
#define ICM_USER (DRV_USER + 0x0000)
#define ICM_RESERVED_LOW (DRV_USER + 0x1000)
#define ICM_RESERVED ICM_RESERVED_LOW

#define ICM_GETSTATE (ICM_RESERVED + 0)
#define ICM_SETSTATE (ICM_RESERVED + 1)
#define ICM_GETINFO (ICM_RESERVED + 2)
#define ICM_CONFIGURE (ICM_RESERVED + 10)
#define ICM_ABOUT (ICM_RESERVED + 11)
#define ICM_GETERRORTEXT (ICM_RESERVED + 12)
#define ICM_GETFORMATNAME (ICM_RESERVED + 20)
#define ICM_ENUMFORMATS (ICM_RESERVED + 21)
#define ICM_GETDEFAULTQUALITY (ICM_RESERVED + 30)
#define ICM_GETQUALITY (ICM_RESERVED + 31)
#define ICM_SETQUALITY (ICM_RESERVED + 32)
#define ICM_SET (ICM_RESERVED + 40)
#define ICM_GET (ICM_RESERVED + 41)

#define ICM_COMPRESS_GET_FORMAT (ICM_USER + 4)
#define ICM_COMPRESS_GET_SIZE (ICM_USER + 5)
#define ICM_COMPRESS_QUERY (ICM_USER + 6)
#define ICM_COMPRESS_BEGIN (ICM_USER + 7)
#define ICM_COMPRESS (ICM_USER + 8)
#define ICM_COMPRESS_END (ICM_USER + 9)
#define ICM_DECOMPRESS_GET_FORMAT (ICM_USER + 10)
#define ICM_DECOMPRESS_QUERY (ICM_USER + 11)
#define ICM_DECOMPRESS_BEGIN (ICM_USER + 12)
#define ICM_DECOMPRESS (ICM_USER + 13)
#define ICM_DECOMPRESS_END (ICM_USER + 14)
#define ICM_DECOMPRESS_SET_PALETTE (ICM_USER + 29)
#define ICM_DECOMPRESS_GET_PALETTE (ICM_USER + 30)
#define ICM_DRAW_QUERY (ICM_USER + 31)
/* The numbers do not follow the order of this list (31 is followed by 15), so match messages one
   by one and not by range. */
#define ICM_DRAW_BEGIN (ICM_USER + 15)
#define ICM_DRAW_GET_PALETTE (ICM_USER + 16)
#define ICM_DRAW_UPDATE (ICM_USER + 17)
#define ICM_DRAW_START (ICM_USER + 18)
#define ICM_DRAW_STOP (ICM_USER + 19)
#define ICM_DRAW_END (ICM_USER + 21)
#define ICM_DRAW_GETTIME (ICM_USER + 32)
#define ICM_DRAW (ICM_USER + 33)
#define ICM_DRAW_WINDOW (ICM_USER + 34)
#define ICM_DRAW_SETTIME (ICM_USER + 35)
#define ICM_DRAW_REALIZE (ICM_USER + 36)
#define ICM_DRAW_FLUSH (ICM_USER + 37)
#define ICM_DRAW_RENDERBUFFER (ICM_USER + 38)
#define ICM_DRAW_START_PLAY (ICM_USER + 39)
#define ICM_DRAW_STOP_PLAY (ICM_USER + 40)
#define ICM_DRAW_SUGGESTFORMAT (ICM_USER + 50)
#define ICM_DRAW_CHANGEPALETTE (ICM_USER + 51)
#define ICM_DRAW_IDLE (ICM_USER + 52)
#define ICM_GETBUFFERSWANTED (ICM_USER + 41)
#define ICM_GETDEFAULTKEYFRAMERATE (ICM_USER + 42)
#define ICM_DECOMPRESSEX_BEGIN (ICM_USER + 60)
#define ICM_DECOMPRESSEX_QUERY (ICM_USER + 61)
#define ICM_DECOMPRESSEX (ICM_USER + 62)
#define ICM_DECOMPRESSEX_END (ICM_USER + 63)
#define ICM_COMPRESS_FRAMES_INFO (ICM_USER + 70)
#define ICM_COMPRESS_FRAMES (ICM_USER + 71)
#define ICM_SET_STATUS_PROC (ICM_USER + 72)

#define ICMF_CONFIGURE_QUERY 0x00000001
#define ICMF_ABOUT_QUERY 0x00000001

#define VIDCF_QUALITY 0x0001
#define VIDCF_CRUNCH 0x0002
#define VIDCF_TEMPORAL 0x0004
#define VIDCF_COMPRESSFRAMES 0x0008
#define VIDCF_DRAW 0x0010
#define VIDCF_FASTTEMPORALC 0x0020
#define VIDCF_FASTTEMPORALD 0x0080

/* A request from the host, with a different value from AVIIF_KEYFRAME (0x10), which marks a key
   frame in the AVI index flags. The two cannot be swapped. */
#define ICCOMPRESS_KEYFRAME 0x00000001L
#define ICDECOMPRESS_HURRYUP 0x80000000L
#define ICDECOMPRESS_UPDATE 0x40000000L
#define ICDECOMPRESS_PREROLL 0x20000000L
#define ICDECOMPRESS_NULLFRAME 0x10000000L
#define ICDECOMPRESS_NOTKEYFRAME 0x08000000L

#define AVIIF_LIST 0x00000001L
#define AVIIF_KEYFRAME 0x00000010L

#define ICVERSION 0x0104

typedef struct {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwVersion;
    DWORD dwFlags;
    /* Pointer-sized after five DWORDs, so 64-bit builds put four bytes of padding before it: it
       sits at offset 24, against 20 in 32-bit builds. */
    LRESULT dwError;
    LPVOID pV1Reserved;
    LPVOID pV2Reserved;
    DWORD dnDevNode;
} ICOPEN;

typedef struct {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwVersion;
    DWORD dwVersionICM;
    /* Sizes count 16-bit units, terminator included, so this name holds at most 15 of them. With
       no pointers, the record is 568 bytes on 32-bit and 64-bit builds alike. */
    WCHAR szName[16];
    WCHAR szDescription[128];
    WCHAR szDriver[128];
} ICINFO;

typedef struct {
    DWORD dwFlags;
    /* Output comes before input here, while ICDECOMPRESS has input first. The types match, so a
       positional initialiser in the wrong order still compiles and swaps the buffers. */
    LPBITMAPINFOHEADER lpbiOutput;
    LPVOID lpOutput;
    LPBITMAPINFOHEADER lpbiInput;
    LPVOID lpInput;
    LPDWORD lpckid;
    LPDWORD lpdwFlags;
    LONG lFrameNum;
    DWORD dwFrameSize;
    DWORD dwQuality;
    LPBITMAPINFOHEADER lpbiPrev;
    LPVOID lpPrev;
} ICCOMPRESS;

typedef struct {
    DWORD dwFlags;
    LPBITMAPINFOHEADER lpbiInput;
    LPVOID lpInput;
    LPBITMAPINFOHEADER lpbiOutput;
    LPVOID lpOutput;
    DWORD ckid;
} ICDECOMPRESS;

/* ------------------------------------------------------------------------
 * Dialogs, as the dialog front end of vexacodec.h sees them: the results,
 * the check marks and the Win32 styles of a control's template. */
#define IDOK 1
#define IDCANCEL 2

#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002

/* Window styles */
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
/* Two bits, one of them WS_BORDER. Compare (style & WS_CAPTION) with WS_CAPTION, since a plain
   non-zero test also accepts a control that only has a border. */
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

/* Dialog styles */
#define DS_3DLOOK 0x0004L
#define DS_SETFONT 0x0040L
#define DS_MODALFRAME 0x0080L
#define DS_CENTER 0x0800L

/* Buttons */
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L
/* Button kinds are numbers, not flags: BS_AUTOCHECKBOX (3) contains the bits of 1 and 2. Mask
   first, then compare: 0x50010009 & 0xF is 9, an automatic radio button. */
#define BS_TYPEMASK 0x0000000FL

/* Static controls */
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_BITMAP 0x0000000EL
/* Leaves out modifiers such as SS_SUNKEN: 0x100E & 0x1F is 0x0E, still SS_BITMAP. */
#define SS_TYPEMASK 0x0000001FL
#define SS_SUNKEN 0x00001000L

/* List boxes */
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_NOSEL 0x4000L

/* Combo boxes */
#define CBS_DROPDOWNLIST 0x0003L
/* Same bit as LBS_NOINTEGRALHEIGHT. The low style bits only have meaning once the control's class
   is known. */
#define CBS_SORT 0x0100L

#ifdef __cplusplus
}
#endif

#endif /* VEXACODEC_VFW_TYPES_H */
