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
