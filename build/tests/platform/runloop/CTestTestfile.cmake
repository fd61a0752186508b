# CMake generated Testfile for 
# Source directory: /work/main/tests/platform/runloop
# Build directory: /work/main/build/tests/platform/runloop
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/platform/runloop/platform_runloop[1]_include.cmake")
