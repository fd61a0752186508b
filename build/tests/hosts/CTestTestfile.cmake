# CMake generated Testfile for 
# Source directory: /work/main/tests/hosts
# Build directory: /work/main/build/tests/hosts
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("cli")
subdirs("jack")
subdirs("lv2")
subdirs("lv2ui")
subdirs("midifile")
