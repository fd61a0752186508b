# CMake generated Testfile for 
# Source directory: /work/main/tools/lv2ttl
# Build directory: /work/main/build/tools/lv2ttl
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
