# Read by cpack once for each package it makes (CPACK_PROJECT_CONFIG_FILE):
# which install components go into it. The .deb takes the plain install and
# Debian's copyright file and changelog; the .tar.gz takes the static twins
# alone, with their manual pages, the copyright file, the licence, the
# README and the example archives.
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

# The files' times in the package are the date of the changelog's latest
# entry, as Debian's own package builds take them, so that every build of
# one release makes the same bytes, from a git checkout or a source archive
# alike; a SOURCE_DATE_EPOCH already set (a distribution's build) wins.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  file(STRINGS "${CPACK_TAMSEL_SOURCE_DIR}/cmake/debian/changelog" tamsel_trailer
       REGEX "^ -- .*>  " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*>  " "" tamsel_date "${tamsel_trailer}")
  execute_process(COMMAND date -d "${tamsel_date}" +%s
                  OUTPUT_VARIABLE tamsel_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT tamsel_epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no date in the changelog's latest entry: '${tamsel_trailer}'")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${tamsel_epoch}")
endif()
