# CMake generated Testfile for 
# Source directory: /work/main/tests/hosts/lv2
# Build directory: /work/main/build/tests/hosts/lv2
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/hosts/lv2/kordel_lv2_test[1]_include.cmake")
include("/work/main/build/tests/hosts/lv2/kordel_lv2_rt_test[1]_include.cmake")
include("/work/main/build/tests/hosts/lv2/jackd_lock.cmake")
