# Checks of what the install rules (ZelInstall.cmake) make, run by CTest as scripts:
#
#   cmake -DCHECK=exports -DLIBRARY=<libkelbin32.so> -DHEADER=<Kelbin32.h> -P ZelInstallChecks.cmake
#     the library's dynamic symbol table exports exactly the functions the header marks
#     KELBIN32_API, each under the version node KELBIN32_1, and nothing else
#   cmake -DCHECK=tree -DBUILD=<build folder> -DPREFIX=<empty folder> -P ZelInstallChecks.cmake
#     `cmake --install` into PREFIX puts each file of the agreed layout in its place, the private
#     libraries and plug-ins are found through RUNPATHs relative to $ORIGIN, and the launcher's
#     link on PATH leads to the launcher beside the desktop library

cmake_minimum_required(VERSION 3.25)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# The dynamic section's RUNPATH of an installed file, or "" without one.
function(runpath_of out file)
  execute_process(COMMAND readelf -d ${file} OUTPUT_VARIABLE section RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("readelf cannot read ${file}")
  endif()
  set(value "")
  if(section MATCHES "\\((RPATH|RUNPATH)\\)[^\n]*\\[([^]\n]*)\\]")
    set(value "${CMAKE_MATCH_2}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "exports")
  file(STRINGS ${HEADER} declarations REGEX "KELBIN32_API[^(]*[ *][A-Za-z0-9_]+\\(")
  set(expected)
  foreach(line IN LISTS declarations)
    if(line MATCHES "^#")
      continue()  # the macro's own definition
    endif()
    string(REGEX MATCH "[A-Za-z0-9_]+\\(" name "${line}")
    string(REPLACE "(" "" name "${name}")
    list(APPEND expected "${name}@@KELBIN32_1")
  endforeach()
  list(LENGTH expected count)
  if(count LESS 40)
    fail("only ${count} exports found in ${HEADER}: the header's form changed, and this check with it")
  endif()
  # The version node itself is the one other name a versioned library defines.
  list(APPEND expected "KELBIN32_1")
  list(SORT expected)
  execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("nm cannot read ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" lines "${table}")
  set(exported)
  foreach(line IN LISTS lines)
    # Global and weak definitions only: a lower-case type is a name bound to the library itself.
    if(line MATCHES "^[0-9a-f]* ([A-Z]) (.+)$")
      list(APPEND exported "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(SORT exported)
  if(NOT exported STREQUAL expected)
    set(extra ${exported})
    list(REMOVE_ITEM extra ${expected})
    set(missing ${expected})
    list(REMOVE_ITEM missing ${exported})
    list(JOIN extra " " extra)
    list(JOIN missing " " missing)
    fail("${LIBRARY} exports other names than the header's C API.\nExported beyond it: ${extra}\n"
         "Missing: ${missing}")
  endif()
  return()
endif()

if(CHECK STREQUAL "tree")
  file(REMOVE_RECURSE ${PREFIX})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                  OUTPUT_QUIET RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    fail("cmake --install failed: ${errors}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -LA -N ${BUILD} OUTPUT_VARIABLE cache)
  string(REGEX MATCH "CMAKE_INSTALL_LIBDIR:PATH=([^\n]*)" ignored "${cache}")
  set(libdir ${CMAKE_MATCH_1})
  string(REGEX MATCH "CMAKE_INSTALL_SYSCONFDIR:PATH=([^\n]*)" ignored "${cache}")
  set(sysconfdir ${CMAKE_MATCH_1})
  set(private ${libdir}/tavolix)

  # The layout the packages ship, file by file, with the RUNPATH each ELF file must carry.
  set(expected
    "bin/kelbin-codes|$ORIGIN/../${private}"
    "bin/tokencode|$ORIGIN/../${private}"
    "${libdir}/libkelbin32.so.1.0.0|$ORIGIN/tavolix"
    "${private}/libtamsel.so|$ORIGIN"
    "${private}/libfennick.so|$ORIGIN"
    "${private}/libcottrel.so|$ORIGIN"
    "${private}/liborwella.so|$ORIGIN"
    "${private}/libpimblet.so|$ORIGIN"
    "${private}/dunmere|$ORIGIN"
    "${private}/venbrook|$ORIGIN"
    "${private}/plugins/libmarlstone.so|$ORIGIN/.."
    "${private}/plugins/libbrandle.so|$ORIGIN/.."
    "${private}/machine-key|-"
    "${private}/help|-"
    "${private}/languages|-"
    "include/kelbin32/Kelbin32.h|-"
    "include/kelbin32/WinTypes.h|-"
    "${libdir}/pkgconfig/kelbin32.pc|-"
    "${libdir}/cmake/Kelbin32/Kelbin32Config.cmake|-"
    "${libdir}/cmake/Kelbin32/Kelbin32ConfigVersion.cmake|-"
    "share/tavolix/plugins/marlstone.plugin|-"
    "share/tavolix/plugins/brandle.plugin|-"
    "share/dbus-1/services/Zel.Venbrook.service|-"
    "share/applications/org.tavolix.Tavolix.desktop|-"
    "share/metainfo/org.tavolix.Tavolix.metainfo.xml|-"
    "share/mime/packages/tavolix.xml|-"
    "share/icons/hicolor/256x256/apps/org.tavolix.Tavolix.png|-"
    "share/icons/hicolor/scalable/apps/org.tavolix.Tavolix.svg|-"
    "${sysconfdir}/xdg/Zel/Software Token/Library.ini|-")
  foreach(entry IN LISTS expected)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 path)
    list(GET entry 1 wanted)
    if(NOT EXISTS "${PREFIX}/${path}")
      fail("cmake --install put no ${path} under the prefix")
    endif()
    if(NOT wanted STREQUAL "-")
      runpath_of(runpath "${PREFIX}/${path}")
      if(NOT runpath STREQUAL wanted)
        fail("${path} has the RUNPATH \"${runpath}\", not \"${wanted}\"")
      endif()
    endif()
  endforeach()

  # The library's name links and its SONAME.
  foreach(link libkelbin32.so libkelbin32.so.1)
    if(NOT IS_SYMLINK ${PREFIX}/${libdir}/${link})
      fail("${libdir}/${link} is not a link to the library")
    endif()
  endforeach()
  execute_process(COMMAND readelf -d ${PREFIX}/${libdir}/libkelbin32.so.1.0.0 OUTPUT_VARIABLE section)
  if(NOT section MATCHES "\\(SONAME\\)[^\n]*\\[libkelbin32\\.so\\.1\\]")
    fail("libkelbin32's SONAME is not libkelbin32.so.1")
  endif()
  # Plug-ins are modules: no SONAME.
  foreach(plugin libmarlstone.so libbrandle.so)
    execute_process(COMMAND readelf -d ${PREFIX}/${private}/plugins/${plugin} OUTPUT_VARIABLE section)
    if(section MATCHES "\\(SONAME\\)")
      fail("the plug-in ${plugin} has a SONAME")
    endif()
  endforeach()
  # The command a user types leads to the launcher beside libfennick.so (the desktop finds its
  # library, help and languages from its running program's real path).
  if(NOT IS_SYMLINK ${PREFIX}/bin/tavolix)
    fail("bin/tavolix is not a link to the launcher")
  endif()
  file(REAL_PATH ${PREFIX}/bin/tavolix launcher)
  file(REAL_PATH ${PREFIX}/${private}/dunmere wanted)
  if(NOT launcher STREQUAL wanted)
    fail("bin/tavolix leads to ${launcher}, not to ${wanted}")
  endif()
  return()
endif()

fail("CHECK must be exports or tree")
