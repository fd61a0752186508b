# CMake generated Testfile for 
# Source directory: /work/main/hosts/jack
# Build directory: /work/main/build/hosts/jack
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
