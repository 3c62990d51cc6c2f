# The grade presets as data: the library table and the chains they make.
brim_test(preset_tests
  SOURCES PresetTest.cpp
  LIBS brim_filters)
