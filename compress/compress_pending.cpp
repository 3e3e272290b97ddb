// Compression is not built yet: every message answers "unsupported".
#include "compress/compress.h"

// Answers six of the handlers declared in compress.h with ICERR_UNSUPPORTED, without reading an
// argument or touching any state. Some are also defined in compress_negotiation.cpp, so one
// program cannot link both.
LRESULT QueryCompress(const BITMAPINFOHEADER*, const BITMAPINFOHEADER*) { return ICERR_UNSUPPORTED; }
LRESULT GetCompressFormat(const BITMAPINFOHEADER*, BITMAPINFOHEADER*) { return ICERR_UNSUPPORTED; }
LRESULT GetCompressSize(const BITMAPINFOHEADER*, const BITMAPINFOHEADER*) { return ICERR_UNSUPPORTED; }
LRESULT BeginCompress(CODEC_INSTANCE*, const BITMAPINFOHEADER*, const BITMAPINFOHEADER*) {
    return ICERR_UNSUPPORTED;
}
LRESULT CompressFrame(CODEC_INSTANCE*, ICCOMPRESS*, DWORD) { return ICERR_UNSUPPORTED; }
LRESULT EndCompress(CODEC_INSTANCE*) { return ICERR_UNSUPPORTED; }
