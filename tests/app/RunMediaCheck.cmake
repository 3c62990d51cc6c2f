# Runs one media check on the real executable, in a folder of its own for
# the temporary files, caches and user data, and judges it by its exit
# status and its success line, which must be the last line of the run with
# standard output and standard error merged (as a script reading the final
# line sees it). Arguments (-D): BRIMLOFT, FLAG, SUCCESS, WORK
# (made afresh, removed after a pass), FIXTURE (media_check_fixture) and,
# for "--selftest", ENGINE (the stand-in speech engine).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/tmp" "${WORK}/cache" "${WORK}/data" "${WORK}/config")
set(ARGS "${FLAG}")
if(FLAG STREQUAL "--selftest")
  execute_process(COMMAND "${FIXTURE}" speech "${WORK}" "${ENGINE}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not write the fixtures of ${FLAG}")
  endif()
  list(APPEND ARGS "${WORK}/tone.mp4" "${WORK}/out.mp4")
elseif(FLAG STREQUAL "--imagetest")
  execute_process(COMMAND "${FIXTURE}" image "${WORK}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not write the fixtures of ${FLAG}")
  endif()
  list(APPEND ARGS "${WORK}/picture.png" "${WORK}/out.mp4")
endif()
string(TIMESTAMP started "%s")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen "TMPDIR=${WORK}/tmp" "XDG_CACHE_HOME=${WORK}/cache"
          "XDG_DATA_HOME=${WORK}/data" "XDG_CONFIG_HOME=${WORK}/config" "${BRIMLOFT}" ${ARGS}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 300)
string(TIMESTAMP ended "%s")
math(EXPR took "${ended} - ${started}")
message("${out}[${FLAG}] wall time ${took} s")
if(NOT status EQUAL 0 OR NOT out MATCHES "(^|\n)${SUCCESS}\n$")
  message(FATAL_ERROR "${FLAG} failed with status ${status}")
endif()
file(REMOVE_RECURSE "${WORK}")
