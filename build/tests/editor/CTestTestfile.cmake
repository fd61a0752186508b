# CMake generated Testfile for 
# Source directory: /work/main/tests/editor
# Build directory: /work/main/build/tests/editor
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/editor/editor_tests[1]_include.cmake")
include("/work/main/build/tests/editor/editor_host_tests[1]_include.cmake")
