# CMake generated Testfile for 
# Source directory: /work/main/tests/hosts/midifile
# Build directory: /work/main/build/tests/hosts/midifile
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/hosts/midifile/midifile_test[1]_include.cmake")
