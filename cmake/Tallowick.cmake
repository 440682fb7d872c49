# Shared helpers for the project's targets.

# tw_add_library(<target> [LIBS <libs>...])
# One library per source folder: every .cpp/.h/.ui/.qrc directly in the calling folder.
function(tw_add_library target)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  target_compile_definitions(${target} PUBLIC TW_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

# tw_add_tool(<name> SOURCES <srcs>... LIBS <libs>...): a program in build/bin.
function(tw_add_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# tw_add_test(<name> SOURCES <srcs>... LIBS <libs>... [TIMEOUT s] [LABELS l...])
# A GoogleTest program run by CTest, with Qt on its offscreen platform and every test in a
# private registry and home folder (the tests' own fixtures set the rest).
function(tw_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tw_test_support GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TW_BIN_DIR=${CMAKE_BINARY_DIR}/bin;TW_SOURCE_DIR=${CMAKE_SOURCE_DIR};TW_CORPUS_DIR=${TW_CORPUS_DIR}")
endfunction()

# Adds a test program to the sanitizer run of scripts/test (label "asan").
function(tw_asan_test name)
  set_property(TEST ${name} APPEND PROPERTY LABELS asan)
  add_dependencies(tw_asan_tests ${name})
endfunction()
