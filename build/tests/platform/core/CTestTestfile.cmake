# CMake generated Testfile for 
# Source directory: /work/main/tests/platform/core
# Build directory: /work/main/build/tests/platform/core
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/platform/core/core_objects_test[1]_include.cmake")
