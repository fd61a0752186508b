# CMake generated Testfile for 
# Source directory: /work/main/platform/views
# Build directory: /work/main/build/platform/views
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
