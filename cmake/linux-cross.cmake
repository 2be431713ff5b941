# What the Linux cross builds share, included by their toolchain files after
# they set TAMSEL_CROSS_TRIPLET (the compiler's prefix, such as
# i686-linux-gnu) and TAMSEL_CROSS_MULTIARCH (Debian's directory name for
# the target's libraries, such as i386-linux-gnu).
#
# Debian's cross compilers are built against their own copy of the target's
# C library under /usr/<triplet>; libraries of the target installed beside
# the system's own (multiarch: apt-get install libfoo-dev:i386) land in
# /usr/lib/<multiarch>, where both the compiler and find_library look, so a
# program that needs such a library builds the same way as natively.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${TAMSEL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TAMSEL_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TAMSEL_CROSS_MULTIARCH})

# The target's libraries and headers only; the build machine's programs.
set(CMAKE_FIND_ROOT_PATH /usr/${TAMSEL_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${TAMSEL_CROSS_MULTIARCH}/pkgconfig:/usr/share/pkgconfig")

# The architecture of the Debian package made from this build.
set(TAMSEL_DEB_ARCHITECTURE ${TAMSEL_CROSS_DEB_ARCH} CACHE STRING
    "Debian architecture of the package; empty for the build machine's")
