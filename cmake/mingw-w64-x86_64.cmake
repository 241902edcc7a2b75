# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (the posix thread model,
# which std::thread and std::mutex need). Programs built here run under wine, which CMake
# uses as the emulator: gtest_discover_tests and CTest then run the test programs unchanged.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PALIMOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PALIMOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PALIMOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PALIMOR_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot and the prefixes given on the command
# line (the Qt and libpng builds); programs such as moc run on this machine. Those prefixes
# are roots too, or find_library and find_path would look for libpng only under the sysroot.
set(CMAKE_FIND_ROOT_PATH /usr/${PALIMOR_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Wine gives Windows names to this machine's file system in the character set of its locale:
# under none (POSIX, as on a fresh system or in a container) a name beyond ASCII cannot be
# made. The programs run under wine here get C.UTF-8, which every Debian system has.
find_program(PALIMOR_WINE NAMES wine wine64)
if(PALIMOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env LC_ALL=C.UTF-8 ${PALIMOR_WINE})
endif()
