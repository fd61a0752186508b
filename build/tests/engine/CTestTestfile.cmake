# CMake generated Testfile for 
# Source directory: /work/main/tests/engine
# Build directory: /work/main/build/tests/engine
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/engine/engine_vector_library_test[1]_include.cmake")
include("/work/main/build/tests/engine/engine_render_test[1]_include.cmake")
include("/work/main/build/tests/engine/engine_allocation_test[1]_include.cmake")
include("/work/main/build/tests/engine/engine_realtime_sanitizer_test[1]_include.cmake")
include("/work/main/build/tests/engine/engine_parameter_table_test[1]_include.cmake")
include("/work/main/build/tests/engine/engine_spectral_test[1]_include.cmake")
include("/work/main/build/tests/engine/engine_golden_test[1]_include.cmake")
