# Cross-builds for 64-bit Windows with Debian's mingw-w64 (packages g++-mingw-w64-x86-64-posix and
# binutils-mingw-w64-x86-64). The posix flavour of the compiler gives std::thread and std::mutex.
#   cmake -B build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
#         -DCMAKE_PREFIX_PATH="<Qt for Windows (mingw_64)>;<curl for Windows>"
# Libraries for Windows (Qt, libcurl) are found only under CMAKE_PREFIX_PATH and the mingw sysroot,
# never among this machine's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(TESSALY_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSALY_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSALY_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSALY_MINGW_TRIPLET}-windres)

# The prefixes given on the command line (Qt, curl) are roots of their own, so that they are searched
# as they are while this machine's /usr is not.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSALY_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and tools run under Wine on this machine: the Windows emulator for try_run and test discovery.
find_program(TESSALY_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT TESSALY_WINE)
  find_program(TESSALY_WINE NAMES wine64 wine)
endif()
if(TESSALY_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSALY_WINE})
endif()
