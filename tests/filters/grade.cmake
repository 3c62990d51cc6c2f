# The grade image operations: each step's pixel maths, chains and stacks, the
# baked fast path against the exact one, and the worker pool.
brim_test(grade_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GradeOperationsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BakedGradeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PresetApplyTest.cpp
  LIBS brim_filters)
