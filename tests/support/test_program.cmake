# catfield_test_program(<target> [SOURCES ...] [LIBRARIES ...] [PROGRAMS ...]
#                       [DEFINITIONS ...])
# A GoogleTest program of this project: its sources with the shared test
# support, linked to LIBRARIES, with tests/ on the include path and
# CATFIELD_SOURCE_DIR defined. Each program of PROGRAMS is built before the
# tests and its path given as CATFIELD_<NAME>_BINARY (catfield:
# CATFIELD_BINARY, catfield-report: CATFIELD_REPORT_BINARY). Every test is
# registered with ctest, each allowed ten minutes.
function(catfield_test_program target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBRARIES;PROGRAMS;DEFINITIONS")
  add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/test_support.cpp)
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set(definitions CATFIELD_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  foreach(program IN LISTS ARG_PROGRAMS)
    string(TOUPPER "${program}" name)
    string(REPLACE "-" "_" name "${name}")
    list(APPEND definitions ${name}_BINARY="$<TARGET_FILE:${program}>")
  endforeach()
  target_compile_definitions(${target} PRIVATE ${definitions} ${ARG_DEFINITIONS})
  if(ARG_PROGRAMS)
    add_dependencies(${target} ${ARG_PROGRAMS})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
