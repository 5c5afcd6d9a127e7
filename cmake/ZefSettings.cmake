# Project-wide settings every target links.

# A compiler cache, where one is installed, makes a rebuild after a small change or a fresh clone
# cost seconds instead of minutes.
# Paths inside the checkout are hashed relative to it, so that another clone of the same sources
# (a CI run, a second work tree) finds what this one compiled.
find_program(ZEF_CCACHE ccache)
if(ZEF_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_NOHASHDIR=1 ${ZEF_CCACHE})
endif()
add_library(zef_settings INTERFACE)
target_compile_features(zef_settings INTERFACE cxx_std_20)
target_compile_options(zef_settings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)

option(ZEF_WERROR "Treat compiler warnings as errors" OFF)
option(ZEF_SANITIZE "Check every program and test with AddressSanitizer and UBSan" OFF)
option(ZEF_FUZZ "Build the libFuzzer harnesses in fuzz/ (needs clang)" OFF)

# The hardening Debian builds its own packages with: a stack protector, checked string and memory
# functions, read-only relocations bound at start, and position-independent programs. The checked
# functions need the optimiser, and the sanitizers bring checks of their own instead.
option(ZEF_HARDENING "Build with Debian's hardening flags" ON)
if(ZEF_HARDENING)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  target_compile_options(zef_settings INTERFACE -fstack-protector-strong -fstack-clash-protection
                                                -fcf-protection)
  if(NOT ZEF_SANITIZE AND NOT ZEF_FUZZ)
    target_compile_definitions(zef_settings INTERFACE
      $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
  target_link_options(zef_settings INTERFACE -Wl,-z,relro -Wl,-z,now)
endif()

if(ZEF_WERROR)
  target_compile_options(zef_settings INTERFACE -Werror)
endif()
if(ZEF_SANITIZE OR ZEF_FUZZ)
  set(zef_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined
                     -fno-omit-frame-pointer)
  target_compile_options(zef_settings INTERFACE ${zef_sanitizers})
  target_link_options(zef_settings INTERFACE ${zef_sanitizers})
endif()
if(ZEF_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZEF_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Coverage for the fuzzer in every library; the harnesses link the fuzzer's own main.
  target_compile_options(zef_settings INTERFACE -fsanitize=fuzzer-no-link)
endif()

target_compile_definitions(zef_settings INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS _FILE_OFFSET_BITS=64)

# zef_add_test(NAME name SOURCES ... LIBS ... [GUI])
# Registers a test executable with CTest; GUI tests run on the offscreen platform.
function(zef_add_test)
  cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE zef_settings ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 600)
  if(T_GUI)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
