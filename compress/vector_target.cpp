#include "compress/vector_target.h"

#include <atomic>

namespace {

VECTOR_PATH BestVectorPath() {
#if VEXA_X86_VECTORS
    if (__builtin_cpu_supports("avx2")) return VECTOR_PATH_AVX2;
    return VECTOR_PATH_SSE2;
#else
    return VECTOR_PATH_REFERENCE;
#endif
}

// Read once per field; a relaxed load is enough, as a forced path only ever
// comes from a test or benchmark between frames.
std::atomic<int> g_ForcedPath{-1};

}  // namespace

bool VectorPathAvailable(VECTOR_PATH path) {
    static const VECTOR_PATH best = BestVectorPath();
    return path >= VECTOR_PATH_REFERENCE && path <= best;
}

VECTOR_PATH ActiveVectorPath() {
    static const VECTOR_PATH best = BestVectorPath();
    int forced = g_ForcedPath.load(std::memory_order_relaxed);
    return forced >= 0 ? (VECTOR_PATH)forced : best;
}

bool ForceVectorPath(VECTOR_PATH path) {
    if (!VectorPathAvailable(path)) return false;
    g_ForcedPath.store((int)path, std::memory_order_relaxed);
    return true;
}

void UseBestVectorPath() { g_ForcedPath.store(-1, std::memory_order_relaxed); }

const char* VectorPathName(VECTOR_PATH path) {
    switch (path) {
        case VECTOR_PATH_REFERENCE: return "reference";
        case VECTOR_PATH_SSE2: return "sse2";
        case VECTOR_PATH_AVX2: return "avx2";
        default: return "?";
    }
}
