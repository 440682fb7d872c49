# Shared helpers for the project's targets.

# The rooms of the source tree and the rooms each may include from: a room sees itself and the
# rooms below it, nothing above. Each room's include path is a folder of links to exactly those
# rooms (build/rooms/<room>), so a wrong include fails to build instead of compiling by luck.
# update/ reads the statistics counters (its usage report), so stats sits below it.
set(TW_ROOMS_platform   platform)
set(TW_ROOMS_foundation platform foundation)
set(TW_ROOMS_spool      platform foundation spool)
set(TW_ROOMS_output     platform foundation spool output)
set(TW_ROOMS_stats      platform foundation spool stats)
set(TW_ROOMS_cloud      platform foundation spool cloud)
set(TW_ROOMS_update     platform foundation spool stats update)
set(TW_ROOMS_driver     platform foundation driver)
set(TW_ROOMS_app        platform foundation spool output stats cloud update driver app)

# tw_room_include_dir(<out-var> <room>): the room's folder of links, made at configure time.
function(tw_room_include_dir out room)
  set(dir ${CMAKE_BINARY_DIR}/rooms/${room})
  # Made afresh once per configure run, so a changed room list never leaves a stale link.
  get_property(made GLOBAL PROPERTY TW_ROOM_MADE_${room})
  if(NOT made)
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir})
    foreach(r ${TW_ROOMS_${room}})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${r} ${dir}/${r} SYMBOLIC)
    endforeach()
    set_property(GLOBAL PROPERTY TW_ROOM_MADE_${room} TRUE)
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# tw_room_of(<out-var>): the room of the calling folder, empty outside the rooms (tools, tests,
# benchmarks and fuzz targets see the whole tree).
function(tw_room_of out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" top "${rel}")
  if(DEFINED TW_ROOMS_${top})
    set(${out} ${top} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# tw_use_room_includes(<target> <PUBLIC|PRIVATE>): the calling folder's room include path, or
# the source root outside the rooms.
function(tw_use_room_includes target scope)
  tw_room_of(room)
  if(room)
    tw_room_include_dir(dir ${room})
    target_include_directories(${target} ${scope} ${dir})
  else()
    target_include_directories(${target} ${scope} ${CMAKE_SOURCE_DIR})
  endif()
endfunction()

# tw_add_library(<target> [LIBS <libs>...])
# One library per source folder: every .cpp/.h/.ui/.qrc directly in the calling folder.
function(tw_add_library target)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  add_library(${target} STATIC ${srcs})
  tw_use_room_includes(${target} PUBLIC)
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  target_compile_definitions(${target} PUBLIC TW_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

# tw_add_tool(<name> SOURCES <srcs>... LIBS <libs>...): a program in build/bin.
function(tw_add_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tw_use_room_includes(${name} PRIVATE)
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

# Marks test programs whose outcome could depend on the day, the clock or the time zone
# (label "dates"): scripts/test runs them again in Berlin's zone on the days that break things.
function(tw_dates_test)
  foreach(name ${ARGN})
    set_property(TEST ${name} APPEND PROPERTY LABELS dates)
  endforeach()
endfunction()
