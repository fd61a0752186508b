# CMake generated Testfile for 
# Source directory: /work/main/tests/controls
# Build directory: /work/main/build/tests/controls
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/controls/controls_ControlBaseTest[1]_include.cmake")
include("/work/main/build/tests/controls/controls_GalleryTest[1]_include.cmake")
include("/work/main/build/tests/controls/controls_ImageButtonPopupTest[1]_include.cmake")
include("/work/main/build/tests/controls/controls_KnobTest[1]_include.cmake")
include("/work/main/build/tests/controls/controls_MeterTest[1]_include.cmake")
include("/work/main/build/tests/controls/controls_MultiPaneTest[1]_include.cmake")
include("/work/main/build/tests/controls/controls_PictureControlsTest[1]_include.cmake")
include("/work/main/build/tests/controls/controls_SliderTest[1]_include.cmake")
include("/work/main/build/tests/controls/controls_TImageCacheTest[1]_include.cmake")
include("/work/main/build/tests/controls/controls_TUnicodeTextStorageTest[1]_include.cmake")
include("/work/main/build/tests/controls/controls_TViewTest[1]_include.cmake")
include("/work/main/build/tests/controls/controls_TransparentEditTextTest[1]_include.cmake")
include("/work/main/build/tests/controls/controls_XYControlTest[1]_include.cmake")
