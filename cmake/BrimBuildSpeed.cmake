# Build speed: unity builds and shared precompiled headers.
#
# Most of the compile time goes into the same third-party headers (the JSON
# library's templates, GoogleTest, Qt) parsed again by every source file.
#  - Unity builds (BRIMLOFT_UNITY) compile a target's sources in groups of
#    BRIMLOFT_UNITY_BATCH files as one unit, so those headers are parsed, and
#    their templates instantiated, once per group. Files of one target must
#    therefore not define the same name in an anonymous namespace.
#  - Precompiled headers (BRIMLOFT_PCH) are built once per group of targets
#    that compile with the same flags and reused by all of them
#    (REUSE_FROM): one for the Qt-free libraries, one for the libraries on Qt,
#    and the same two for the tests with GoogleTest/GMock added.
# GCC takes a precompiled header only when the flags that shape it match
# (position-independent code, the sanitizers) and every macro defined when it
# was built is defined the same way where it is used; macros it never
# mentions may be added. So the groups follow from whether a target links Qt,
# which brings -fPIC, QT_NO_DEBUG and QT_CORE_LIB, and the Qt donors take only
# QtCore's definitions, with QtGui's headers on their include path: a user
# that links QtCore alone still matches. CMake passes -Winvalid-pch, so with
# BRIMLOFT_WERROR a header that would silently be ignored fails the build.

# The groups are worked out for GCC's rules; other compilers (clang for the
# fuzz targets) check the command-line macros more strictly, so they build
# without the shared headers.
if(BRIMLOFT_PCH AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(STATUS "BRIMLOFT_PCH: shared precompiled headers are set up for GCC only; off for ${CMAKE_CXX_COMPILER_ID}")
  set(BRIMLOFT_PCH OFF)
endif()

set(BRIM_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <set> <string> <string_view> <thread> <utility> <vector>)
set(BRIM_PCH_JSON <nlohmann/json.hpp>)
# QtCore and QtGui only, and nothing with an event loop: the engines of
# layer 2 get these headers too.
set(BRIM_PCH_QT <QByteArray> <QString> <QImage> <QColor> <QFont>)
set(BRIM_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# brim_links_qt(<target> <out-var>): TRUE when the target links a Qt library,
# directly or through the libraries it links.
function(brim_links_qt target out)
  set(queue ${target})
  set(seen "")
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(item "${CMAKE_MATCH_1}")
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(item MATCHES "^Qt6?::")
      set(found TRUE)
      break()
    endif()
    if(TARGET ${item})
      get_target_property(type ${item} TYPE)
      get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
      if(interface)
        list(APPEND queue ${interface})
      endif()
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${item} LINK_LIBRARIES)
        if(direct)
          list(APPEND queue ${direct})
        endif()
      endif()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The donor targets: an object library of one empty file per group, with
# exactly the flags its users compile with.
function(brim_pch_donor name)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  set(source ${PROJECT_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Empty: this target only builds the shared precompiled header.\n")
  endif()
  add_library(${name} OBJECT ${source})
  if(name MATCHES "^brim_pch_test_")
    set_target_properties(${name} PROPERTIES BRIM_TEST_CODE ON)
  endif()
  if("QTGUI_HEADERS" IN_LIST ARG_LIBS)
    list(REMOVE_ITEM ARG_LIBS QTGUI_HEADERS)
    target_include_directories(${name} SYSTEM PRIVATE
      $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>)
  endif()
  target_link_libraries(${name} PRIVATE brimloft_options ${ARG_LIBS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

if(BRIMLOFT_PCH)
  brim_pch_donor(brim_pch_pure
    HEADERS ${BRIM_PCH_STD} ${BRIM_PCH_JSON}
    LIBS nlohmann_json::nlohmann_json)
  brim_pch_donor(brim_pch_qt
    HEADERS ${BRIM_PCH_STD} ${BRIM_PCH_JSON} ${BRIM_PCH_QT}
    LIBS nlohmann_json::nlohmann_json Qt6::Core QTGUI_HEADERS)
endif()

# Test donors need GoogleTest, found only when the tests are built.
function(brim_pch_test_donors)
  if(BRIMLOFT_PCH)
    brim_pch_donor(brim_pch_test_pure
      HEADERS ${BRIM_PCH_STD} ${BRIM_PCH_JSON} ${BRIM_PCH_TEST}
      LIBS nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
    brim_pch_donor(brim_pch_test_qt
      HEADERS ${BRIM_PCH_STD} ${BRIM_PCH_JSON} ${BRIM_PCH_QT} ${BRIM_PCH_TEST}
      LIBS nlohmann_json::nlohmann_json Qt6::Core QTGUI_HEADERS GTest::gtest GTest::gmock)
  endif()
endfunction()

# brim_speed_up(<target> [TEST]): unity build and the shared precompiled
# header of the target's group. Call it once the target links everything.
function(brim_speed_up target)
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  if(BRIMLOFT_UNITY)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${BRIMLOFT_UNITY_BATCH})
  endif()
  if(BRIMLOFT_PCH)
    brim_links_qt(${target} qt)
    set(group pure)
    if(qt)
      set(group qt)
    endif()
    if(ARG_TEST)
      set(group test_${group})
    endif()
    target_precompile_headers(${target} REUSE_FROM brim_pch_${group})
  endif()
endfunction()
