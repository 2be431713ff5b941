# Read by cpack once for each package it makes (CPACK_PROJECT_CONFIG_FILE):
# which install components go into it. The .deb takes the plain install and
# Debian's copyright file and changelog; the .tar.gz takes the static twin
# of the tool alone, with its manual page and copyright file.
set(tamsel_build "${CPACK_TAMSEL_BUILD_DIR}")
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${tamsel_build};tamsel;Unspecified;/;${tamsel_build};tamsel;debian;/")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${tamsel_build};tamsel;static;/")
  set(CPACK_PACKAGE_FILE_NAME
      "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_TAMSEL_STATIC_SYSTEM}-static")
endif()

# A cross build whose target's C library is not installed beside the
# system's own: dpkg-shlibdeps finds it in the cross compiler's tree
# through the wrapper in cross-shlibdeps/.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_TAMSEL_CROSS_LIBDIR)
  find_program(tamsel_shlibdeps dpkg-shlibdeps)
  set(ENV{TAMSEL_SHLIBDEPS} "${tamsel_shlibdeps}")
  set(ENV{TAMSEL_CROSS_LIBDIR} "${CPACK_TAMSEL_CROSS_LIBDIR}")
  set(ENV{TAMSEL_DEB_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
  set(ENV{PATH} "${CPACK_TAMSEL_SOURCE_DIR}/cmake/cross-shlibdeps:$ENV{PATH}")
endif()
