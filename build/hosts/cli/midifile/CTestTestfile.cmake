# CMake generated Testfile for 
# Source directory: /work/main/hosts/cli/midifile
# Build directory: /work/main/build/hosts/cli/midifile
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
