# Cross build for 32-bit Windows with Debian's MinGW-w64 i686 compiler. The
# POSIX-threads variant is used because GoogleTest needs std::mutex; libgcc,
# libstdc++ and winpthread are linked statically so that the programs need
# only the system's own DLLs. Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TAMSEL_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TAMSEL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAMSEL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TAMSEL_MINGW_PREFIX}-windres)
# windres preprocesses with the unsuffixed gcc, a Debian alternative that
# may point at the win32-threads variant, which need not be installed: it
# is given the POSIX-threads preprocessor, with the arguments it would pass.
set(CMAKE_RC_FLAGS_INIT "--preprocessor=${TAMSEL_MINGW_PREFIX}-cpp-posix --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED")

set(CMAKE_FIND_ROOT_PATH /usr/${TAMSEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes the static winpthread too, not only libgcc and libstdc++.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(TAMSEL_WINE NAMES wine)
if(TAMSEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAMSEL_WINE})
endif()
