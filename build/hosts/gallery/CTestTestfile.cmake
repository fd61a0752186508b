# CMake generated Testfile for 
# Source directory: /work/main/hosts/gallery
# Build directory: /work/main/build/hosts/gallery
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
