#include "compress/vector_target.h"

namespace {

bool g_Avx2Allowed = true;

}  // namespace

bool ProcessorHasAvx2() {
#if VEXA_HAS_AVX2_VARIANT
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2 && g_Avx2Allowed;
#else
    return false;
#endif
}

void AllowAvx2Variant(bool allowed) { g_Avx2Allowed = allowed; }
