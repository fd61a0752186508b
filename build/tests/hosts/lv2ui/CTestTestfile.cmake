# CMake generated Testfile for 
# Source directory: /work/main/tests/hosts/lv2ui
# Build directory: /work/main/build/tests/hosts/lv2ui
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/hosts/lv2ui/kordel_lv2ui_test[1]_include.cmake")
include("/work/main/build/tests/hosts/lv2ui/jackd_lock.cmake")
