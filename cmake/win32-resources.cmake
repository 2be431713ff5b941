# The Windows build's resources: a version resource, so that Explorer's
# properties and any installer see what each program is, and an application
# manifest (run as the invoking user, long paths, the Windows versions it is
# known to work on). Compiled by windres as the RC language and linked into
# the program. Included from cmake/program.cmake in a WIN32 build, whose
# tamsel_program() gives every program both.
enable_language(RC)

# Gives the program `target` (`target`.exe) the version resource and the
# manifest, with `description` as what it is. Every program carries the
# same manifest, so that the system answers each of them alike, whether
# long paths are enabled.
function(tamsel_win32_resources target description)
  set(v "${PROJECT_VERSION_MAJOR}" "${PROJECT_VERSION_MINOR}" "${PROJECT_VERSION_PATCH}" 0)
  list(JOIN v "," TAMSEL_RC_VERSION_COMMA)
  list(JOIN v "." TAMSEL_RC_VERSION_DOTTED)
  set(TAMSEL_RC_VERSION_TEXT "${PROJECT_VERSION}")
  set(TAMSEL_RC_NAME "${target}")
  set(TAMSEL_RC_DESCRIPTION "${description}")
  set(TAMSEL_RC_MANIFEST "${PROJECT_BINARY_DIR}/${target}.exe.manifest")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/tamsel.exe.manifest.in"
                 "${TAMSEL_RC_MANIFEST}" @ONLY)
  configure_file("${PROJECT_SOURCE_DIR}/cmake/tamsel.rc.in"
                 "${PROJECT_BINARY_DIR}/${target}.rc" @ONLY)
  target_sources(${target} PRIVATE "${PROJECT_BINARY_DIR}/${target}.rc")
  # windres does not report the manifest as a dependency of the .rc.
  set_source_files_properties("${PROJECT_BINARY_DIR}/${target}.rc" PROPERTIES
    OBJECT_DEPENDS "${TAMSEL_RC_MANIFEST}")
endfunction()
