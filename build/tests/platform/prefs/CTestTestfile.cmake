# CMake generated Testfile for 
# Source directory: /work/main/tests/platform/prefs
# Build directory: /work/main/build/tests/platform/prefs
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/platform/prefs/prefs_test[1]_include.cmake")
