# ovra_library(<folder-name> [QT] [DEPS <targets...>] [EXCLUDE <files...>])
# Makes the library ovra_<name> from every .cpp of the current folder but the excluded ones (which
# another target of the folder builds). QT turns on moc.
function(ovra_library name)
  cmake_parse_arguments(ARG "QT" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  # A subfolder with a CMakeLists.txt of its own makes its own libraries.
  file(GLOB subfolders LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(subfolder IN LISTS subfolders)
    if(IS_DIRECTORY ${subfolder} AND EXISTS ${subfolder}/CMakeLists.txt)
      list(FILTER sources EXCLUDE REGEX "^${subfolder}/")
    endif()
  endforeach()
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  string(REPLACE "-" "_" target "ovra_${name}")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(ARG_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
  set(OVRA_LIBRARIES ${OVRA_LIBRARIES} ${target} CACHE INTERNAL "")
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*/*.h)
  foreach(subfolder IN LISTS subfolders)
    if(IS_DIRECTORY ${subfolder} AND EXISTS ${subfolder}/CMakeLists.txt)
      file(RELATIVE_PATH own ${PROJECT_SOURCE_DIR}/src ${subfolder})
      list(FILTER headers EXCLUDE REGEX "^${own}/")
    endif()
  endforeach()
  ovra_header_check(${target}_headers "${headers}" ${target})
  set(OVRA_HEADERS ${OVRA_HEADERS} ${headers} CACHE INTERNAL "")
endfunction()

# ovra_header_check(<target> "<headers relative to src/>" <libraries...>)
# Compiles one generated translation unit that includes all the headers together, so that a type or
# function defined twice (or a header that can't stand beside another) fails the build. They build
# with the header_checks target only: scripts/test builds it in the clang pass, which sees every
# header already, so the GCC build doesn't compile them a second time.
function(ovra_header_check target headers)
  if(NOT headers)
    return()
  endif()
  list(SORT headers)
  set(content "// Generated: every header below in one translation unit.\n")
  foreach(header IN LISTS headers)
    string(APPEND content "#include \"${header}\"\n")
  endforeach()
  set(source ${CMAKE_BINARY_DIR}/header-checks/${target}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "${content}" @ONLY)
  add_library(${target} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${target} PRIVATE ${ARGN})
  # Log.h has a member named like Qt's "emit" keyword.
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  if(NOT TARGET header_checks)
    add_custom_target(header_checks)
  endif()
  add_dependencies(header_checks ${target})
endfunction()

set(OVRA_TEST_PRECOMPILED <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <algorithm> <any> <atomic>
  <chrono> <cmath> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream>
  <string> <string_view> <thread> <variant> <vector>)

# The target that builds the test suites' precompiled header, made on first use. It compiles with the
# suites' options and the flags they get from ovra_test_support (-fPIC and -pthread through Qt), so
# GCC accepts its header in every suite.
function(ovra_test_precompiled)
  if(TARGET ovra_test_precompiled)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/test-precompiled/Precompiled.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Generated: builds the test suites' precompiled header.\n" @ONLY)
  add_library(ovra_test_precompiled OBJECT ${source})
  target_compile_options(ovra_test_precompiled PRIVATE -Og)
  target_precompile_headers(ovra_test_precompiled PRIVATE ${OVRA_TEST_PRECOMPILED})
  target_link_libraries(ovra_test_precompiled PRIVATE ovra_test_support GTest::gtest GTest::gmock)
endfunction()

# ovra_test(<folder-name> [QT] [DEPS <targets...>])
# One GoogleTest executable per folder of tests/, from every .cpp in it, registered with CTest.
function(ovra_test name)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  string(REPLACE "-" "_" target "${name}_tests")
  add_executable(${target} ${sources})
  # GoogleTest's macros cost most of a test file's compile time at -O3; the libraries under test keep
  # their optimisation. -Og compiles them faster than -O1 and still runs them at a fair speed.
  target_compile_options(${target} PRIVATE -Og)
  # GoogleTest, the JSON library and the standard headers every test file reads, parsed once for all
  # suites: they share one set of flags, so one precompiled header serves them all.
  ovra_test_precompiled()
  target_precompile_headers(${target} REUSE_FROM ovra_test_precompiled)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} ovra_test_support GTest::gtest GTest::gmock)
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${target} PRIVATE
    OVRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" OVRA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  if(TARGET ovra)
    # Tests that start the real executable find it here.
    target_compile_definitions(${target} PRIVATE OVRA_EXECUTABLE="$<TARGET_FILE:ovra>")
    add_dependencies(${target} ovra)
  endif()
  if(ARG_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;TZ=UTC;LANG=C.UTF-8;OVRA_LOG=warning")
  if(OVRA_SANITIZE)
    # Leaks inside system libraries we can't change are suppressed by name (tests/support/leaks.supp).
    # GLib is built without frame pointers, so a leak's stack reaches its caller only with full
    # unwinding; that on every allocation makes the whole suite several times slower, so a test
    # whose child needs it sets ASAN_OPTIONS=fast_unwind_on_malloc=0 itself (the keyring tests do).
    # The leak check's thread stop reads each thread's dynamic TLS ranges, which this runtime records
    # wrongly for libraries loaded later (Mesa's): it then crashes at exit, so that tracking is off.
    list(APPEND environment
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/leaks.supp:print_suppressions=0"
      "ASAN_OPTIONS=intercept_tls_get_addr=0")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  # The environment goes on the discovered tests from a file of our own: a list passed through
  # the discovery's PROPERTIES is split, so only its first entry would reach the tests.
  set(environment_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake")
  file(WRITE "${environment_file}"
    "foreach(test IN LISTS ${target}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT \"${environment}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${environment_file}")
endfunction()
