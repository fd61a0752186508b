# CMake generated Testfile for 
# Source directory: /work/main/platform/text
# Build directory: /work/main/build/platform/text
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
