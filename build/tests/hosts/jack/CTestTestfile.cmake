# CMake generated Testfile for 
# Source directory: /work/main/tests/hosts/jack
# Build directory: /work/main/build/tests/hosts/jack
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/hosts/jack/kordel_live_test[1]_include.cmake")
include("/work/main/build/tests/hosts/jack/jackd_lock.cmake")
