# Debian's usual hardening of a program that reads hostile bytes, on by
# default in the release builds of an ELF target (Release, RelWithDebInfo,
# MinSizeRel, no sanitizer): the strong stack protector, _FORTIFY_SOURCE=2,
# stack clash protection, control-flow protection (CET) where the target has
# it, position-independent executables (the static ones as static PIE where
# the toolchain links it), and full RELRO with BIND_NOW. -DTAMSEL_HARDEN=OFF
# leaves all of it out.
#
# Sets TAMSEL_HARDENED (ON when the flags apply), TAMSEL_HARDEN_STATIC_LINK
# (how a static program is linked: -static-pie where the toolchain makes
# one, else -static) and writes hardening-flags.txt in the build tree (the
# compile flags on its first line, the link flags on its second, the static
# link on its third) for the benchmark's C programs, built the same way.
#
# Included from the top-level CMakeLists.txt before any target.

option(TAMSEL_HARDEN "Build with Debian's hardening flags in release builds" ON)
set(TAMSEL_HARDENED OFF)
set(TAMSEL_HARDEN_STATIC_LINK -static)
set(tamsel_harden_compile "")
set(tamsel_harden_link "")
string(TOUPPER "${CMAKE_BUILD_TYPE}" tamsel_build_type)
if(TAMSEL_HARDEN AND NOT WIN32 AND NOT TAMSEL_SANITIZE AND
   tamsel_build_type MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$")
  include(CheckCXXCompilerFlag)
  # _FORTIFY_SOURCE as the only definition of it: a compiler that predefines
  # it would warn of a redefinition.
  set(tamsel_harden_compile -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  # Stack clash protection and CET exist on some targets only (CET on x86).
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "TAMSEL_HAS${flag}" var)
    check_cxx_compiler_flag(${flag} ${var})
    if(${var})
      list(APPEND tamsel_harden_compile ${flag})
    endif()
  endforeach()
  # PIE by flags of its own, not CMAKE_POSITION_INDEPENDENT_CODE: CMake puts
  # that -pie last on the link line, where it would undo a static
  # program's -static-pie.
  list(APPEND tamsel_harden_compile -fPIE)
  set(tamsel_harden_link -Wl,-z,relro -Wl,-z,now -pie)
  # Static PIE where the toolchain links it, fortified calls included: the
  # i386 C library's static archive holds a __memset_chk that static PIE
  # cannot take, and there the static programs stay plain -static.
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fPIE")
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_compiles([[
#include <cstdio>
#include <cstring>
int main(int argc, char** argv) {
  char buf[64];
  std::memset(buf, argc, static_cast<std::size_t>(argc) + 8);
  std::snprintf(buf, sizeof buf, "%s", argv[0]);
  return buf[1];
}]] TAMSEL_LINKS_STATIC_PIE)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(TAMSEL_LINKS_STATIC_PIE)
    set(TAMSEL_HARDEN_STATIC_LINK -static-pie)
  endif()
  add_compile_options(${tamsel_harden_compile})
  add_link_options(${tamsel_harden_link})
  set(TAMSEL_HARDENED ON)
  list(JOIN tamsel_harden_compile " " tamsel_shown)
  message(STATUS "Hardening: ${tamsel_shown}; -Wl,-z,relro -Wl,-z,now -pie "
                 "(static programs: ${TAMSEL_HARDEN_STATIC_LINK}); -DTAMSEL_HARDEN=OFF leaves it out")
elseif(NOT TAMSEL_HARDEN)
  message(STATUS "Hardening is off (TAMSEL_HARDEN=OFF)")
endif()
# The C programs the benchmark measures start-up against take the same
# flags.
list(JOIN tamsel_harden_compile " " tamsel_c_compile)
list(JOIN tamsel_harden_link " " tamsel_c_link)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/hardening-flags.txt
     CONTENT "${tamsel_c_compile}\n${tamsel_c_link}\n${TAMSEL_HARDEN_STATIC_LINK}\n")
