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

# brim_test(<name> SOURCES files... LIBS targets... [QT])
# A GoogleTest executable registered with CTest. QT gives it a main that
# creates an offscreen QGuiApplication first.
function(brim_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} brim_test_support GTest::gtest GTest::gmock)
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE brim_test_main_qt)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  brim_speed_up(${name} TEST)
  # Listing a test program's tests only loads it, but on a busy machine that
  # takes longer than CTest's 5 s default and the whole run gives up.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
