# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which std::thread and std::mutex need). The runtime is linked in
# statically, so an executable needs nothing beside it. Built programs run
# under wine64, which Debian keeps in wine's library folder rather than on PATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(STILLWEND_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${STILLWEND_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STILLWEND_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${STILLWEND_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw-w64 tree only: the host's would
# bring glibc headers into a Windows build. Tools still come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${STILLWEND_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC 12 warns of overlapping copies inside std::string that cannot happen
# (its bug 105329), on every optimised build for this target.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(STILLWEND_WINE64 wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
find_program(STILLWEND_WINE64 wine64)
if(STILLWEND_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${STILLWEND_WINE64})
endif()
