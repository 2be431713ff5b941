# What `cmake --install` puts under the prefix, and the package that `cpack`
# makes of it.
#
#   POSIX build:   <prefix>/bin/<program> and
#                  <prefix>/share/man/man1/<program>.1 for each program, the
#                  README and the example archives in
#                  <prefix>/share/doc/tamsel/ (the archives in examples/),
#                  the bash completion of a program that has one
#                  (completion/<program>.bash) in
#                  <prefix>/share/bash-completion/completions/;
#                  cpack makes a Debian package (.deb) installing to /usr,
#                  with the copyright file and changelog Debian asks for;
#                  `cpack -G TGZ` makes a .tar.gz of the fully static twins
#                  (static/<program>) for other distributions, with the
#                  licence.
#   Windows build: <prefix>/<program>.exe, <prefix>/README.md,
#                  <prefix>/LICENSE and the example archives in
#                  <prefix>/examples/; cpack makes a .zip of them.
# The programs are the ones tamsel_program() made (cmake/program.cmake),
# in the global property TAMSEL_PROGRAMS.
#
# Included from the top-level CMakeLists.txt after every program and
# GNUInstallDirs.

if(WIN32)
  set(tamsel_default_generator ZIP)
else()
  set(tamsel_default_generator DEB)
endif()
set(TAMSEL_PACKAGE_GENERATOR "${tamsel_default_generator}" CACHE STRING
    "What cpack makes by default: DEB or ZIP")
set_property(CACHE TAMSEL_PACKAGE_GENERATOR PROPERTY STRINGS DEB ZIP)

# A Windows user unpacks the zip and finds the program at its top, with the
# README beside it; a Unix install follows the usual tree.
if(WIN32)
  set(tamsel_bindir ".")
else()
  set(tamsel_bindir "${CMAKE_INSTALL_BINDIR}")
endif()
get_property(tamsel_programs GLOBAL PROPERTY TAMSEL_PROGRAMS)
foreach(program IN LISTS tamsel_programs)
  install(TARGETS ${program} RUNTIME DESTINATION "${tamsel_bindir}")
  if(NOT WIN32)
    install(FILES "${PROJECT_SOURCE_DIR}/doc/${program}.1"
            DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    # Where bash-completion looks for a command's completion, by its name.
    if(EXISTS "${PROJECT_SOURCE_DIR}/completion/${program}.bash")
      install(FILES "${PROJECT_SOURCE_DIR}/completion/${program}.bash"
              DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions"
              RENAME ${program})
    endif()
  endif()
endforeach()
# The README and the example archives to try the tools on (those the manual
# pages' examples use): at the top of a zip, with the licence, in the
# documentation folder of a Unix tree.
if(TAMSEL_PACKAGE_GENERATOR STREQUAL "ZIP")
  set(tamsel_readme_dir ".")
else()
  set(tamsel_readme_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/tamsel")
endif()
set(tamsel_readme "${PROJECT_SOURCE_DIR}/README.md")
set(tamsel_license "${PROJECT_SOURCE_DIR}/LICENSE")
set(tamsel_examples "${PROJECT_SOURCE_DIR}/examples/sample.exe"
    "${PROJECT_SOURCE_DIR}/examples/evil.exe" "${PROJECT_SOURCE_DIR}/examples/old.exe")
install(FILES "${tamsel_readme}" DESTINATION "${tamsel_readme_dir}")
install(FILES ${tamsel_examples} DESTINATION "${tamsel_readme_dir}/examples")
if(TAMSEL_PACKAGE_GENERATOR STREQUAL "ZIP")
  install(FILES "${tamsel_license}" DESTINATION "${tamsel_readme_dir}")
endif()
# What only the packages hold, left out of a plain `cmake --install`: the
# Debian package's copyright file and changelog (which holds the licence;
# Debian wants no other licence file), and the static twins with their
# manual pages, the copyright file, the licence, the README and the example
# archives for the .tar.gz.
if(NOT WIN32)
  set(tamsel_docdir "${CMAKE_INSTALL_DATAROOTDIR}/doc/tamsel")
  install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/copyright" DESTINATION "${tamsel_docdir}"
          COMPONENT debian EXCLUDE_FROM_ALL)
  # Gzipped by the pre-build script, as Debian ships it.
  install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/changelog" DESTINATION "${tamsel_docdir}"
          RENAME changelog.Debian COMPONENT debian EXCLUDE_FROM_ALL)
  set(tamsel_twins "")
  foreach(program IN LISTS tamsel_programs)
    if(TARGET ${program}_static)
      list(APPEND tamsel_twins ${program})
      install(TARGETS ${program}_static RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
              COMPONENT static EXCLUDE_FROM_ALL)
      install(FILES "${PROJECT_SOURCE_DIR}/doc/${program}.1"
              DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT static EXCLUDE_FROM_ALL)
    endif()
  endforeach()
  if(tamsel_twins)
    install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/copyright" "${tamsel_license}"
                  "${tamsel_readme}"
            DESTINATION "${tamsel_docdir}" COMPONENT static EXCLUDE_FROM_ALL)
    install(FILES ${tamsel_examples} DESTINATION "${tamsel_docdir}/examples"
            COMPONENT static EXCLUDE_FROM_ALL)
  endif()
endif()

set(CPACK_GENERATOR "${TAMSEL_PACKAGE_GENERATOR}")
set(CPACK_PACKAGE_NAME "tamsel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "tamsel maintainers")
set(CPACK_PACKAGE_CONTACT
    "Seed e67d16d5 maintainers <maintainers@users.noreply.c-seed-e67d16d5.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "unpacker for archives appended to DOS MZ executables")
# The long description: each program's paragraph, in the order they were
# made; a line of a lone dot parts two paragraphs in the control file.
set(CPACK_PACKAGE_DESCRIPTION "")
foreach(program IN LISTS tamsel_programs)
  get_target_property(text ${program} TAMSEL_PACKAGE_TEXT)
  if(text)
    if(CPACK_PACKAGE_DESCRIPTION)
      string(APPEND CPACK_PACKAGE_DESCRIPTION "\n.\n")
    endif()
    string(APPEND CPACK_PACKAGE_DESCRIPTION "${text}")
  endif()
endforeach()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

# Debian package: the architecture of a cross build's target (its toolchain
# file says which), else dpkg's (CPack's default when none is set); run-time
# dependencies from dpkg-shlibdeps.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(TAMSEL_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${TAMSEL_DEB_ARCHITECTURE}")
endif()
# dpkg-shlibdeps takes the target's C library from where multiarch installs
# it (apt-get install libc6:i386); where it is not, from the cross
# compiler's tree (cmake/cpack-components.cmake).
set(CPACK_TAMSEL_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
if(CMAKE_CROSSCOMPILING AND TAMSEL_CROSS_TRIPLET AND
   NOT EXISTS "/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libc.so.6")
  set(CPACK_TAMSEL_CROSS_LIBDIR "/usr/${TAMSEL_CROSS_TRIPLET}/lib")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian installs manual pages compressed, and the documentation above
# 4 kB; the staged copies are gzipped just before the package is made, so
# that `cmake --install` still gives tamsel.1 and README.md.
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/compress-docs.cmake")

# Zip: named after the system it is for.
if(WIN32)
  set(CPACK_SYSTEM_NAME "win32")
endif()

# Which components each package takes (cmake/cpack-components.cmake reads
# these): the .deb the tool, its manual page and Debian's files; the .tar.gz
# the static twins, in a folder named after the version and the processor.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cpack-components.cmake")
set(CPACK_TAMSEL_BUILD_DIR "${PROJECT_BINARY_DIR}")
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_TAMSEL_STATIC_SYSTEM)

include(CPack)
