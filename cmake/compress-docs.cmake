# Run by cpack on the staged tree before a Debian package is made: Debian
# ships manual pages and changelogs gzipped, and other documentation where
# it is larger than 4 kB (its policy, 12.3), with no name or time stamp
# inside, so that the package is the same from one build to the next.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(GZIP_EXECUTABLE gzip REQUIRED)
file(GLOB_RECURSE pages LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man*/*.[1-9]"
     "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/*/changelog*")
file(GLOB docs LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/*/*.md")
foreach(doc IN LISTS docs)
  file(SIZE "${doc}" size)
  if(size GREATER 4096)
    list(APPEND pages "${doc}")
  endif()
endforeach()
list(FILTER pages EXCLUDE REGEX "\\.gz$")
foreach(page IN LISTS pages)
  execute_process(COMMAND "${GZIP_EXECUTABLE}" -9nf "${page}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}: ${rc}")
  endif()
endforeach()
