// The instruction-set paths of the codec's hot loops. The plain C++ loops
// are the reference and run on every processor; on x86 the SSE2 path is the
// baseline and the AVX2 path runs where the processor has it. The path is
// chosen once, at first use, from what the processor reports; every path
// gives the same bytes.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define VEXA_X86_VECTORS 1
#else
#define VEXA_X86_VECTORS 0
#endif

#if defined(__GNUC__)
#define VEXA_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VEXA_ALWAYS_INLINE inline
#endif

enum VECTOR_PATH {
    VECTOR_PATH_REFERENCE,
    VECTOR_PATH_SSE2,
    VECTOR_PATH_AVX2,
    VECTOR_PATH_COUNT
};

// True when this build has the path and the processor can run it.
bool VectorPathAvailable(VECTOR_PATH path);

// The path the encoders and decoders use: the best available one, unless a
// test or a benchmark forced another.
VECTOR_PATH ActiveVectorPath();

// Makes every later field use path; false, and nothing changed, when the
// path is not available. Tests and benchmarks only: the choice is process
// wide.
bool ForceVectorPath(VECTOR_PATH path);

// Back to the best available path.
void UseBestVectorPath();

// "reference", "sse2" or "avx2".
const char* VectorPathName(VECTOR_PATH path);
