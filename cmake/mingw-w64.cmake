# Cross-building for 64-bit Windows with mingw-w64 on a Linux host (scripts/windows.sh):
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The programs are linked statically against the compiler's runtime, so a built .exe runs on
# Windows (and under Wine) without any DLL beside it. CMake runs the test programs, and the
# carried-image generator at build time, under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HENDLE_MINGW_PREFIX x86_64-w64-mingw32)
# The posix-threads variant: the win32 one has no std::thread or std::mutex in this compiler.
set(CMAKE_C_COMPILER ${HENDLE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HENDLE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${HENDLE_MINGW_PREFIX}-windres)

# Look for libraries and packages only in the target's own tree, for programs only on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${HENDLE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLLs to ship: libgcc, libstdc++ and winpthread go into every program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine runs what the build and CTest run. Debian's wine64 package has no "wine" on the PATH, only
# the loader in its library folder. The prefix (Wine's C: drive and registry) lives in the build
# folder, so a build never touches the user's own ~/.wine; WINEDEBUG=-all keeps Wine's own
# diagnostics out of the tests' output; no display, and no offer to install Mono or Gecko when
# the prefix is made (no program here needs them).
find_program(HENDLE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(HENDLE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
      WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
      ${HENDLE_WINE})
endif()
