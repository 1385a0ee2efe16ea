# cmake -DSOURCE_DIR=… -DOUTPUT=… -DPROJECT_VERSION=… -P BuildVersion.cmake
# Writes the header with OVRA_BUILD_VERSION: the project version and the short commit, or "dev"
# outside a git checkout. The file changes only when the text does, so only its users rebuild.
find_package(Git QUIET)
set(commit "")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short HEAD
    OUTPUT_VARIABLE commit ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    set(commit "")
  endif()
endif()
if(commit)
  set(version "${PROJECT_VERSION}-${commit}")
else()
  set(version "dev")
endif()
set(content "#pragma once\n#define OVRA_BUILD_VERSION \"${version}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
