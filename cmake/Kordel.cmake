# Shared build helpers.

# Adds every sub-folder of the current folder that has a CMakeLists.txt, in name order.
function(kordel_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A shared library of the platform ring: one copy per process, placed in the bundle folder so that the
# effect's and the editor's shared objects find it next to them ($ORIGIN).
function(kordel_shared_library target)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET default
    VISIBILITY_INLINES_HIDDEN OFF
    LIBRARY_OUTPUT_DIRECTORY "${KORDEL_BUNDLE_DIR}"
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

# A loadable component (the effect or the editor): built into the bundle folder, only its entry exported.
function(kordel_component target)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${KORDEL_BUNDLE_DIR}"
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

# A program of hosts/ in build/bin, finding the kit libraries in the bundle folder.
function(kordel_program target)
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES
    BUILD_RPATH "$ORIGIN/../kordel.lv2"
    INSTALL_RPATH "$ORIGIN/../kordel.lv2")
endfunction()

# A GoogleTest executable registered with CTest. Each test gets its own XDG_CONFIG_HOME under the build tree,
# so parallel runs never share a preferences file or touch the user's.
function(kordel_test target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_compile_definitions(${target} PRIVATE
    KORDEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KORDEL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KORDEL_BUNDLE_DIR="${KORDEL_BUNDLE_DIR}")
  gtest_discover_tests(${target}
    PROPERTIES ENVIRONMENT "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/xdg/${target}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# A part of the kit's shared library (libkordelkit.so): an object library whose objects the shared library
# collects. Its include folders and libraries reach whoever links kordelkit.
function(kordel_kit_part target)
  add_library(${target} OBJECT ${ARGN})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
  set_property(GLOBAL APPEND PROPERTY KORDEL_KIT_PARTS ${target})
endfunction()
