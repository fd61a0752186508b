# CMake generated Testfile for 
# Source directory: /work/main/tests/tools/demoloop
# Build directory: /work/main/build/tests/tools/demoloop
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/tools/demoloop/demoloop_test[1]_include.cmake")
