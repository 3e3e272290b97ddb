# 32-bit Windows (x86) with Debian's g++-mingw-w64-i686.
set(VEXA_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
# Floating point in SSE2 registers, as on x64 and on Linux: the x87 unit keeps
# intermediates at 80 bits and would round some sample values differently, so
# the same picture would not give the same bytes on every build.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
