# Shared part of the mingw-w64 toolchain files: the caller sets
# VEXA_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

# The codec creates no threads, so the compilers with the native Win32 thread
# model serve; the plain names are tried when a machine has only those.
find_program(CMAKE_C_COMPILER NAMES ${VEXA_MINGW_TRIPLE}-gcc-win32 ${VEXA_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VEXA_MINGW_TRIPLE}-g++-win32 ${VEXA_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VEXA_MINGW_TRIPLE}-windres REQUIRED)
set(CMAKE_ASM_NASM_COMPILER nasm)

# The compiler cannot align a Windows stack frame beyond 16 bytes, yet may
# spill 32-byte AVX values with aligned moves; the assembler writes every
# vector move as an unaligned one, which costs nothing on processors that
# have AVX.
string(APPEND CMAKE_C_FLAGS_INIT " -Wa,-muse-unaligned-vector-move")
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wa,-muse-unaligned-vector-move")

set(CMAKE_FIND_ROOT_PATH /usr/${VEXA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

