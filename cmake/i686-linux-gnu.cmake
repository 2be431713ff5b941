# Cross build for 32-bit Linux (i686) with Debian's cross compiler. The
# x86-64 kernel runs its programs itself, with no emulator: the test programs
# and the tool's static twin need no 32-bit C library on the machine (the
# i686 preset links the tests statically and runs the end-to-end cases
# against the twin); the tool for the .deb, and tamsel-list, which its
# end-to-end cases run as the package ships it, need the system's i386 one
# (tamsel-list also its libcrypto: libssl-dev:i386, whose libcrypto.a the
# statically linked tests take).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TAMSEL_CROSS_TRIPLET i686-linux-gnu)
set(TAMSEL_CROSS_MULTIARCH i386-linux-gnu)
set(TAMSEL_CROSS_DEB_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

