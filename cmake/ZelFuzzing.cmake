# libFuzzer targets, built only in the fuzz build (ZEL_SANITIZE=fuzz, clang):
#
#   zel_add_fuzzer(<name> SOURCES ... [LIBS ...])
#
# Each target writes its own seeds when ZEL_FUZZ_SEEDS names a folder (tests/harness/FuzzSeeds.h);
# scripts/fuzz builds them all (target `zel_fuzzers`) and runs each over its seeds.

if(NOT TARGET zel_fuzzers)
  add_custom_target(zel_fuzzers)
endif()

function(zel_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZEL_SANITIZE STREQUAL "fuzz")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(zel_fuzzers ${name})
endfunction()
