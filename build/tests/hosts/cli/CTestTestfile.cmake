# CMake generated Testfile for 
# Source directory: /work/main/tests/hosts/cli
# Build directory: /work/main/build/tests/hosts/cli
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/hosts/cli/cli_tests[1]_include.cmake")
