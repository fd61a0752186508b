# CMake generated Testfile for 
# Source directory: /work/main/hosts
# Build directory: /work/main/build/hosts
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("cli")
subdirs("common")
subdirs("editor")
subdirs("gallery")
subdirs("jack")
subdirs("lv2")
