# Cross build for big-endian 64-bit Linux (s390x) with Debian's cross
# compiler; the tool and its tests run under qemu-user, which finds the
# target's dynamic loader and C library in the cross compiler's tree.
# tamsel-list is left out here while libssl-dev:s390x cannot be installed:
# it needs libc6:s390x at the same version as the build machine's libc6,
# and the mirror's s390x index lags behind the security updates.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TAMSEL_CROSS_TRIPLET s390x-linux-gnu)
set(TAMSEL_CROSS_MULTIARCH s390x-linux-gnu)
set(TAMSEL_CROSS_DEB_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

find_program(TAMSEL_QEMU NAMES qemu-s390x qemu-s390x-static)
if(TAMSEL_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAMSEL_QEMU} -L /usr/${TAMSEL_CROSS_TRIPLET})
endif()
