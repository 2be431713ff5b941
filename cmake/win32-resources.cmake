# The Windows build's resources: a version resource, so that Explorer's
# properties and any installer see what the program is, and an application
# manifest (run as the invoking user, long paths, the Windows versions it is
# known to work on). Compiled by windres as the RC language and linked into
# tamsel.exe. Included from the top-level CMakeLists.txt in a WIN32 build,
# after the `tamsel` target.
enable_language(RC)

set(v "${PROJECT_VERSION_MAJOR}" "${PROJECT_VERSION_MINOR}" "${PROJECT_VERSION_PATCH}" 0)
list(JOIN v "," TAMSEL_RC_VERSION_COMMA)
list(JOIN v "." TAMSEL_RC_VERSION_DOTTED)
set(TAMSEL_RC_VERSION_TEXT "${PROJECT_VERSION}")
set(TAMSEL_RC_DESCRIPTION "Unpacker for archives appended to DOS MZ executables")
set(TAMSEL_RC_MANIFEST "${PROJECT_BINARY_DIR}/tamsel.exe.manifest")
configure_file("${PROJECT_SOURCE_DIR}/cmake/tamsel.exe.manifest.in"
               "${TAMSEL_RC_MANIFEST}" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/cmake/tamsel.rc.in"
               "${PROJECT_BINARY_DIR}/tamsel.rc" @ONLY)
target_sources(tamsel PRIVATE "${PROJECT_BINARY_DIR}/tamsel.rc")
# windres does not report the manifest as a dependency of the .rc.
set_source_files_properties("${PROJECT_BINARY_DIR}/tamsel.rc" PROPERTIES
  OBJECT_DEPENDS "${TAMSEL_RC_MANIFEST}")
unset(v)
