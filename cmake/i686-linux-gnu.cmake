# Cross build for 32-bit Linux (i686) with Debian's cross compiler. Every
# program is linked statically, so that the x86-64 kernel runs the tool and
# its tests itself: no emulator and no 32-bit C library on the machine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TAMSEL_CROSS_TRIPLET i686-linux-gnu)
set(TAMSEL_CROSS_MULTIARCH i386-linux-gnu)
set(TAMSEL_CROSS_DEB_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
