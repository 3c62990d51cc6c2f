# brim_layer(<target> [SOURCES files...] [DEPS targets...])
# One library per layer. A layer without sources yet is an INTERFACE library
# so the targets above it can already name it.
function(brim_layer target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC brimloft_options ${ARG_DEPS})
    brim_speed_up(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE brimloft_options ${ARG_DEPS})
  endif()
endfunction()

# brim_test(<name> SOURCES files... LIBS targets... [QT] [SHARDS n])
# A GoogleTest executable registered with CTest as SHARDS tests (2 unless
# given), each running its share of the cases in one process through
# GoogleTest's sharding. One process per case spent more time loading Qt and
# FFmpeg than running the cases; run a single case with
# `<program> --gtest_filter=Suite.Case`. QT gives it a main that creates an
# offscreen QGuiApplication first.
function(brim_test name)
  cmake_parse_arguments(ARG "QT" "SHARDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES BRIM_TEST_CODE ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} brim_test_support GTest::gtest GTest::gmock)
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE brim_test_main_qt)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  brim_speed_up(${name} TEST)
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 2)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${name}.${index} COMMAND ${name})
    set_tests_properties(${name}.${index} PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
