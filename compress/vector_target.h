// The hot loops of the encoder are plain scalar code written so that a
// compiler can vectorise it. They are compiled twice: for the baseline of
// the build and, where the compiler can target it, for AVX2; the encoder
// picks the variant once per block row from what the processor reports.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VEXA_HAS_AVX2_VARIANT 1
#define VEXA_TARGET_AVX2 __attribute__((target("avx2")))
#define VEXA_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VEXA_HAS_AVX2_VARIANT 0
#define VEXA_TARGET_AVX2
#define VEXA_ALWAYS_INLINE inline
#endif

// True when the processor runs the AVX2 variant and it is allowed.
bool ProcessorHasAvx2();

// Lets the tests run the baseline variant on a processor that has AVX2;
// both must give the same bytes.
void AllowAvx2Variant(bool allowed);
