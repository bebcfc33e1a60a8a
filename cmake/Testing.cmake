# Test programs: GoogleTest from the system natively; for Windows it is
# built from the source that Debian's googletest package ships, with the
# same cross compiler, and every test program runs through the emulator
# (Wine) that the toolchain file names.
enable_testing()

if(CMAKE_CROSSCOMPILING)
  set(LZX_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
  add_subdirectory(${LZX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
  set(CMAKE_COMPILE_WARNING_AS_ERROR ON)
  # GoogleTest 1.11 and later define the GTest:: names themselves.
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
elseif(LZX_TESTS)
  find_package(GTest REQUIRED)
endif()

# The samples folder as the test programs see it. Natively the absolute
# path; for Windows programs under Wine the same path on drive Z:, which
# Wine maps to the Unix root (a path without a drive would resolve against
# the current drive), with forward slashes, which Windows accepts.
get_filename_component(_lzx_samples "${LZX_SAMPLES_DIR}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(_lzx_samples "Z:${_lzx_samples}")
endif()
set(LZX_SAMPLES_PATH "${_lzx_samples}")

# lzx_test_defaults(test...): what every test gets. A time limit, so that a
# program that hangs (under Wine, say) fails instead of stalling the run,
# and for Windows programs a quiet Wine that shows no installer dialog and
# opens no window, as in CI, which has no display.
set(LZX_TEST_TIMEOUT 1200 CACHE STRING "seconds each test may take")
function(lzx_test_defaults)
  set_tests_properties(${ARGN} PROPERTIES TIMEOUT ${LZX_TEST_TIMEOUT})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT_MODIFICATION
      "WINEDEBUG=set:-all" "WINEDLLOVERRIDES=set:mscoree,mshtml="
      "DISPLAY=unset:" "WAYLAND_DISPLAY=unset:")
  endif()
endfunction()

# lzx_add_test(NAME SOURCES files... LIBRARIES libs...)
function(lzx_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE "LZX_SAMPLES_DIR=\"${LZX_SAMPLES_PATH}\"")
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  lzx_test_defaults(${name})
endfunction()
