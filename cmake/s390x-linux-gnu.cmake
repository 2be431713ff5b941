# Cross build for big-endian 64-bit Linux (s390x) with Debian's cross
# compiler; the tool and its tests run under qemu-user, which finds the
# target's dynamic loader and C library in the cross compiler's tree.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TAMSEL_CROSS_TRIPLET s390x-linux-gnu)
set(TAMSEL_CROSS_MULTIARCH s390x-linux-gnu)
set(TAMSEL_CROSS_DEB_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

find_program(TAMSEL_QEMU NAMES qemu-s390x qemu-s390x-static)
if(TAMSEL_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAMSEL_QEMU} -L /usr/${TAMSEL_CROSS_TRIPLET})
endif()
