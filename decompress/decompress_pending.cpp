// Decompression is not built yet: every message answers "unsupported".
#include "decompress/decompress.h"

// These stubs ignore their arguments and leave the instance untouched. They define the same
// functions as decompress_negotiation.cpp and frame_decompressor.cpp, so linking them together
// with those files gives duplicate definitions.
LRESULT DecompressQuery(CODEC_INSTANCE*, const BITMAPINFOHEADER*, const BITMAPINFOHEADER*) {
    return ICERR_UNSUPPORTED;
}
LRESULT DecompressGetFormat(CODEC_INSTANCE*, const BITMAPINFOHEADER*, BITMAPINFOHEADER*) {
    return ICERR_UNSUPPORTED;
}
LRESULT DecompressBegin(CODEC_INSTANCE*, const BITMAPINFOHEADER*, const BITMAPINFOHEADER*) {
    return ICERR_UNSUPPORTED;
}
LRESULT DecompressFrame(CODEC_INSTANCE*, ICDECOMPRESS*, DWORD) { return ICERR_UNSUPPORTED; }
LRESULT DecompressEnd(CODEC_INSTANCE*) { return ICERR_UNSUPPORTED; }
