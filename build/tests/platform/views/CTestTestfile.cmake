# CMake generated Testfile for 
# Source directory: /work/main/tests/platform/views
# Build directory: /work/main/build/tests/platform/views
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/platform/views/views_DrawTest[1]_include.cmake")
include("/work/main/build/tests/platform/views/views_ViewsTest[1]_include.cmake")
include("/work/main/build/tests/platform/views/views_LayoutTest[1]_include.cmake")
include("/work/main/build/tests/platform/views/views_TextTest[1]_include.cmake")
include("/work/main/build/tests/platform/views/views_X11Test[1]_include.cmake")
