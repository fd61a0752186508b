# CMake generated Testfile for 
# Source directory: /work/main/platform/draw
# Build directory: /work/main/build/platform/draw
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
