# Toolchain for 64-bit Windows, cross-built on Debian with mingw-w64 (the
# POSIX-threads compilers, for std::thread and std::mutex) and run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 and later (per-monitor DPI awareness v2); every Windows call in
# the W form; 64-bit file offsets, which mingw's off_t only has on request.
# -Wno-restrict: mingw's GCC 12 reports overlaps that cannot happen inside
# std::string's inlined copies (GCC bug 105329) on plain concatenations.
set(CMAKE_CXX_FLAGS_INIT
    "-DUNICODE -D_UNICODE -DWINVER=0x0A00 -D_WIN32_WINNT=0x0A00 -DNOMINMAX -D_FILE_OFFSET_BITS=64 -Wno-restrict")
# Every program stands alone: the C++ runtime and winpthread linked in, no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and test discovery run the programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
