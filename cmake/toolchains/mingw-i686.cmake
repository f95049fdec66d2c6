# Cross build of the 32-bit Windows library and its tests with Debian's mingw-w64 (i686).
# The runtime libraries are linked statically, so sorn.dll and the test programs need no DLL
# beyond the system's own; the tests run under Wine through the cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(SORN_MINGW_TRIPLE i686-w64-mingw32)

# The posix thread model gives std::thread and std::mutex; -static takes winpthread along.
find_program(CMAKE_C_COMPILER NAMES ${SORN_MINGW_TRIPLE}-gcc-posix ${SORN_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${SORN_MINGW_TRIPLE}-g++-posix ${SORN_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${SORN_MINGW_TRIPLE}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${SORN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(SORN_WINE NAMES wine)
if(SORN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SORN_WINE})
endif()
