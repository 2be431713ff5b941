# How a program of the project is made: tamsel_program() below. Included
# from the top-level CMakeLists.txt after the libraries and the hardening
# flags (cmake/hardening.cmake), before the programs' folders.
#
# Each program is made twice where the system links so: `name`, linked
# dynamically against the system's C library with the C++ run time inside
# (what the Debian package ships: the system's own C library, its locales
# and character-set modules, are the ones it was built for), and a fully
# static twin in static/ for other distributions, which the .tar.gz ships.
# A run on a small archive is mostly start-up; the C++ run time linked in
# spares the dynamic loader most of its work (bench/ measures both against
# a C program linked the same way). The sanitizer and valgrind builds need
# the shared C library and make no twin.

include(CheckLinkerFlag)
check_linker_flag(CXX -static-libstdc++ TAMSEL_HAS_STATIC_LIBSTDCXX)
check_linker_flag(CXX -static TAMSEL_HAS_STATIC)
option(TAMSEL_STATIC "Build the fully static twin of each program in static/" ON)

# Whether the programs carry the C++ run time inside (a sanitizer's run
# time needs the shared one); the package checks read it too. A
# distribution that builds its own package links the system's shared C++
# run time instead (-DTAMSEL_SYSTEM_LIBSTDCXX=ON): one copy for every
# program, updated with the system, at some start-up cost.
option(TAMSEL_SYSTEM_LIBSTDCXX "Link the system's shared libstdc++ and libgcc_s" OFF)
set(TAMSEL_CXX_RUNTIME_INSIDE OFF)
if(TAMSEL_HAS_STATIC_LIBSTDCXX AND NOT TAMSEL_SANITIZE AND NOT TAMSEL_SYSTEM_LIBSTDCXX)
  set(TAMSEL_CXX_RUNTIME_INSIDE ON)
endif()

# Whether the programs get their static twins (a program may need more,
# see TWIN_MISSING below).
set(TAMSEL_TWINS OFF)
if(TAMSEL_STATIC AND TAMSEL_HAS_STATIC AND NOT TAMSEL_SANITIZE AND NOT TAMSEL_VALGRIND
   AND NOT WIN32)
  set(TAMSEL_TWINS ON)
endif()

# The Windows build's version resource and application manifest.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/win32-resources.cmake)
endif()

# tamsel_program(NAME MAIN source LIBRARIES library... DESCRIPTION text
#                [PACKAGE_TEXT paragraph] [TWIN_MISSING reason])
#
# Makes the program NAME from its main() in MAIN, linked with LIBRARIES,
# into the top of the build tree, and its static twin, the target
# NAME_static, in static/ (both compiled with TAMSEL_VERSION, the project's
# version as a string). DESCRIPTION says in a few words what the program is
# (its Windows version resource and manifest carry it); PACKAGE_TEXT is its
# paragraph of the packages' long description. TWIN_MISSING, when not
# empty, says why this program has no static twin (such as a library with
# no static archive): it is told where the others have one.
#
# The program is recorded in the global property TAMSEL_PROGRAMS, which the
# install, the packages and their tests read: each program is installed
# with its manual page doc/NAME.1, and its twin goes into the .tar.gz.
function(tamsel_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MAIN;DESCRIPTION;PACKAGE_TEXT;TWIN_MISSING"
                        "LIBRARIES")
  if(NOT arg_MAIN OR NOT arg_DESCRIPTION)
    message(FATAL_ERROR "tamsel_program(${name}): MAIN and DESCRIPTION are needed")
  endif()
  if(NOT EXISTS "${PROJECT_SOURCE_DIR}/doc/${name}.1")
    message(FATAL_ERROR "tamsel_program(${name}): its manual page doc/${name}.1 is missing")
  endif()

  set(targets ${name})
  if(TAMSEL_TWINS AND arg_TWIN_MISSING)
    message(STATUS "${name} has no static twin: ${arg_TWIN_MISSING}")
  elseif(TAMSEL_TWINS)
    list(APPEND targets ${name}_static)
  endif()
  foreach(target IN LISTS targets)
    add_executable(${target} ${arg_MAIN})
    target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} tamsel_warnings)
    target_compile_definitions(${target} PRIVATE TAMSEL_VERSION="${PROJECT_VERSION}")
  endforeach()

  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
                        TAMSEL_PACKAGE_TEXT "${arg_PACKAGE_TEXT}")
  if(TAMSEL_CXX_RUNTIME_INSIDE)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(TAMSEL_TIDY_COMMAND)
    set_target_properties(${name} PROPERTIES CXX_CLANG_TIDY "${TAMSEL_TIDY_COMMAND}")
  endif()
  if(WIN32)
    tamsel_win32_resources(${name} "${arg_DESCRIPTION}")
  endif()

  # The libraries with a static and a shared form (libcrypto, see lister/)
  # give the static one to the programs marked TAMSEL_STATIC_LINK.
  if(TARGET ${name}_static)
    target_link_options(${name}_static PRIVATE ${TAMSEL_HARDEN_STATIC_LINK})
    set_target_properties(${name}_static PROPERTIES OUTPUT_NAME ${name} TAMSEL_STATIC_LINK ON
                          RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/static)
  endif()
  set_property(GLOBAL APPEND PROPERTY TAMSEL_PROGRAMS ${name})
endfunction()
