# Compiler settings shared by every target: warnings, ccache, sanitizers.

# ZEL_SANITIZE selects an instrumented build: "address" (AddressSanitizer with
# UndefinedBehaviorSanitizer), "thread" (ThreadSanitizer) or "fuzz" (clang only: the libFuzzer
# targets, with coverage instrumentation, AddressSanitizer and UndefinedBehaviorSanitizer).
# Empty for a plain build.
set(ZEL_SANITIZE "" CACHE STRING "Sanitizer build: empty, address, thread or fuzz")

add_compile_options(-Wall -Wextra)
# A status or result nobody looks at is a fault: every function returning one is [[nodiscard]],
# and dropping its answer fails the build (zel_add_dropped_status_test checks that it does).
set(ZEL_STATUS_FLAGS -Werror=unused-result)
add_compile_options(${ZEL_STATUS_FLAGS})
# Tables computed at compile time (the AES S-box) take more constant-evaluation steps than
# clang allows by default.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fconstexpr-steps=50000000>)
endif()

if(ZEL_SANITIZE STREQUAL "address")
  set(_zel_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(ZEL_SANITIZE STREQUAL "thread")
  set(_zel_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(ZEL_SANITIZE STREQUAL "fuzz")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZEL_SANITIZE=fuzz needs clang (libFuzzer)")
  endif()
  set(_zel_san -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
elseif(ZEL_SANITIZE)
  message(FATAL_ERROR "ZEL_SANITIZE must be empty, address, thread or fuzz")
endif()
if(_zel_san)
  add_compile_options(${_zel_san})
  add_link_options(${_zel_san})
  # Every test program links most of the toolkit, and the sanitizers add metadata for each
  # global and check: left at full size the instrumented folders fill a build machine's disk.
  # A sanitizer report needs only file and line, and fixed-address programs carry no dynamic
  # relocations for that metadata (ThreadSanitizer keeps position-independent programs, the
  # only kind its memory layout is sure to take).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-gline-tables-only)
  else()
    add_compile_options(-g1)
  endif()
  if(NOT ZEL_SANITIZE STREQUAL "thread")
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  endif()
endif()
# Debug sections are kept compressed in linked programs and libraries (debuggers, the
# sanitizers' symbolizer and addr2line read them as they are): a third of the size on disk.
add_link_options(LINKER:--compress-debug-sections=zlib)

# A call through a function pointer of another type than the function's own is undefined
# behaviour; clang's function sanitizer (C++ only) stops on it. gcc has no such check, so the
# test command builds the method-table dispatchers' tests a second time with clang (scripts/test).
if(ZEL_SANITIZE MATCHES "^(address|fuzz)$" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fsanitize=function>)
  add_link_options(-fsanitize=function)
endif()

# ccache keyed on paths relative to the project root, so a clean clone in another
# folder reuses what an earlier build compiled.
find_program(ZEL_CCACHE ccache)
if(ZEL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_zel_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros ${ZEL_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_zel_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_zel_launcher})
endif()

# Shared libraries export only what their headers mark.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
