# CMake generated Testfile for 
# Source directory: /work/main/tests/platform/au
# Build directory: /work/main/build/tests/platform/au
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/platform/au/platform_au_kit[1]_include.cmake")
include("/work/main/build/tests/platform/au/platform_au_realtime[1]_include.cmake")
