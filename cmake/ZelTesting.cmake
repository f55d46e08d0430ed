# Test registration shared by every module.
#
#   zel_add_test(<name> SOURCES ... [SUPPORT ...] [LIBS ...] [LABELS ...] [SANITIZE] [TSAN] [TIMEOUT <seconds>])
#
# Makes one GoogleTest executable and registers each of its test cases with CTest.
# SUPPORT names the test-support libraries (zel_add_test_support) the program links: its own
# folder's and those of the folders below it (scripts/layers.map places each), which bring
# their include folders, definitions and helper programs with them. LIBS names everything else
# it links; a test-support library there is a configuration error, so that each program's
# borrowed helpers stand in one list.
# SANITIZE marks a test that the instrumented builds also run; the instrumented builds
# register nothing else, and build only what the target `zel_sanitized_tests` needs.
# TSAN marks a threaded test (label "tsan") that the ThreadSanitizer build runs; that
# build registers only these, which keeps it small.
# Each stage of the test command builds exactly the programs it runs: `zel_asan_tests` the
# SANITIZE programs (label "sanitize"), `zel_tsan_tests` the TSAN programs (label "tsan").
# `zel_fnsan_tests` builds the SANITIZE programs named in ZEL_FUNCTION_SANITIZER_TESTS, which the
# test command builds a second time with clang for its function sanitizer; in an AddressSanitizer
# build each is also registered whole, as one test "<name>.whole" (label "fnsan").
# The label "slow" marks exhaustive runs that the default test command leaves out.
# TIMEOUT bounds each test case of a program that waits on a peer, so a lost time-out fails
# the test instead of hanging the test command.

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

if(NOT TARGET zel_sanitized_tests)
  add_custom_target(zel_sanitized_tests)
  add_custom_target(zel_asan_tests)
  add_custom_target(zel_tsan_tests)
  add_custom_target(zel_fnsan_tests)
endif()

# The programs that reach the toolkit's objects through its method tables: the object model,
# the library context, the key and certificate dispatchers, the object families, the provider,
# the curve method tables, path validation, OCSP and PKCS #12. A slot called through another
# type than its own is undefined behaviour that only clang's function sanitizer sees; building
# these alone keeps that stage short.
set(ZEL_FUNCTION_SANITIZER_TESTS
    crypto_base_tests crypto_lookup_tests crypto_keys_tests crypto_cert_tests crypto_objects_tests
    crypto_provider_tests crypto_cms_tests crypto_store_tests crypto_ecp_tests crypto_verify_tests
    crypto_ocsp_tests crypto_pkcs12_tests)

# Each program's LIBS, checked once every folder has declared its support libraries: a program
# may be configured before a support library of a folder configured later.
set_property(GLOBAL PROPERTY ZEL_TEST_LIBS)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zel_refuse_support_under_libs)

function(zel_refuse_support_under_libs)
  get_property(entries GLOBAL PROPERTY ZEL_TEST_LIBS)
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 test)
    list(GET parts 1 library)
    if(TARGET ${library})
      get_target_property(support ${library} ZEL_TEST_SUPPORT)
      if(support)
        message(FATAL_ERROR "zel_add_test(${test}) names the test-support library ${library} under LIBS: "
                            "name it under SUPPORT")
      endif()
    endif()
  endforeach()
endfunction()

function(zel_add_test name)
  cmake_parse_arguments(ARG "SANITIZE;TSAN" "TIMEOUT" "SOURCES;SUPPORT;LIBS;LABELS" ${ARGN})
  foreach(library IN LISTS ARG_LIBS)
    if(library MATCHES "^[A-Za-z0-9_.+-]+$")
      set_property(GLOBAL APPEND PROPERTY ZEL_TEST_LIBS "${name}|${library}")
    endif()
  endforeach()
  if(ARG_TSAN)
    set(ARG_SANITIZE TRUE)
  endif()
  if(ZEL_SANITIZE AND NOT ARG_SANITIZE)
    return()
  endif()
  if(ZEL_SANITIZE STREQUAL "thread" AND NOT ARG_TSAN)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_SUPPORT} ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels ${ARG_LABELS})
  if(ARG_TSAN)
    list(APPEND labels tsan)
    add_dependencies(zel_tsan_tests ${name})
  endif()
  if(ARG_SANITIZE)
    list(APPEND labels sanitize)
    add_dependencies(zel_sanitized_tests ${name})
    add_dependencies(zel_asan_tests ${name})
    # The function-sanitizer stage runs each of its programs once, whole: one process per test
    # case, with the sanitizers' start-up each time, made that stage twenty times slower.
    if(name IN_LIST ZEL_FUNCTION_SANITIZER_TESTS AND ZEL_SANITIZE STREQUAL "address")
      add_dependencies(zel_fnsan_tests ${name})
      add_test(NAME ${name}.whole COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${name}.whole PROPERTIES LABELS "${ARG_LABELS};fnsan"
        ENVIRONMENT "ZEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    endif()
  endif()
  set(timeout)
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "ZEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${timeout})
  # The labels are set by a script of their own that runs after the discovered tests are
  # added: the discovery flattens its properties into one list, so a test with two labels
  # would lose the second and every property after it.
  if(labels)
    set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${label_script}"
      "foreach(test IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\nendforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
  endif()
endfunction()

#   zel_add_test_support(<name> [SOURCES ...] [MAIN] [SUPPORT ...] [LIBS ...] [INCLUDES ...]
#                        [DEFINITIONS ...] [DEPENDS ...])
#
# A module's test helpers as one library that the tests of its own folder and of the folders
# above link (SUPPORT of zel_add_test), instead of compiling the helpers' sources by path and
# repeating their include folders and definitions target by target. Its folder (the calling
# tests/ folder) and INCLUDES are its users' include folders, DEFINITIONS their compile
# definitions (a plug-in's path, a time provider, an oracle's folder), SUPPORT and LIBS what
# it links for them, and DEPENDS the programs and plug-ins that must be built before a test
# runs. Without SOURCES it is an interface library. MAIN makes it the objects of a program's
# main function, linked whole into each program that names it. scripts/layers.map gives each
# its folder, and scripts/check-includes checks who links it. The property ZEL_TEST_SUPPORT
# marks it, for zel_add_test to refuse it under LIBS.
function(zel_add_test_support name)
  cmake_parse_arguments(ARG "MAIN" "" "SOURCES;SUPPORT;LIBS;INCLUDES;DEFINITIONS;DEPENDS" ${ARGN})
  if(NOT ARG_SOURCES)
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  else()
    if(ARG_MAIN)
      add_library(${name} OBJECT EXCLUDE_FROM_ALL ${ARG_SOURCES})
    else()
      add_library(${name} STATIC EXCLUDE_FROM_ALL ${ARG_SOURCES})
    endif()
    set(scope PUBLIC)
  endif()
  set_property(TARGET ${name} PROPERTY ZEL_TEST_SUPPORT TRUE)
  target_include_directories(${name} ${scope} ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_INCLUDES})
  target_link_libraries(${name} ${scope} ${ARG_SUPPORT} ${ARG_LIBS})
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} ${scope} ${ARG_DEFINITIONS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
endfunction()

#   zel_add_dropped_status_test(<name> SOURCE <file> CASES <case...> INCLUDES <dirs...> [C])
#
# Shows that the build refuses a dropped status: compiles <file> (syntax only, with the
# build's status flags) once as is, which must succeed, and once per case with
# ZEL_DROP_STATUS=<case>, where the file drops that one status and the compiler must refuse it
# with the unused-result error (not any other failure of the file). C compiles <file> as C23,
# the way the public C headers' clients build.
function(zel_add_dropped_status_test name)
  cmake_parse_arguments(ARG "C" "SOURCE" "CASES;INCLUDES" ${ARGN})
  if(ZEL_SANITIZE)
    return()
  endif()
  set(includes)
  foreach(dir ${ARG_INCLUDES})
    list(APPEND includes -I${dir})
  endforeach()
  set(compiler ${CMAKE_CXX_COMPILER} -std=c++20)
  if(ARG_C)
    set(compiler ${CMAKE_C_COMPILER} -std=c2x)
  endif()
  set(compile ${compiler} -fsyntax-only ${ZEL_STATUS_FLAGS} ${includes}
      ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE})
  add_test(NAME ${name}.kept COMMAND ${compile})
  set_tests_properties(${name}.kept PROPERTIES TIMEOUT 300)
  set(index 0)
  foreach(case ${ARG_CASES})
    math(EXPR index "${index} + 1")
    add_test(NAME ${name}.dropped.${case} COMMAND ${compile} -DZEL_DROP_STATUS=${index})
    set_tests_properties(${name}.dropped.${case} PROPERTIES
      PASS_REGULAR_EXPRESSION "Werror[=,]-?W?unused-result" TIMEOUT 300)
  endforeach()
endfunction()
