# CMake generated Testfile for 
# Source directory: /work/main/hosts/lv2/ui
# Build directory: /work/main/build/hosts/lv2/ui
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
