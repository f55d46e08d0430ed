# The installed tree, as the Debian packages ship it (debian/*.install pick from it), for any
# install prefix. Included once, at the end of the top-level CMakeLists.txt, when every target
# exists. Relative to the prefix (LIBDIR is lib/<multiarch> under dh):
#
#   bin/                      tavolix (a link to the launcher), kelbin-codes, tokencode,
#                             tavolix-import, tavolix-plugins
#   LIBDIR/                   libkelbin32.so.1 (the public C API), pkgconfig/, cmake/Kelbin32/
#   LIBDIR/tavolix/           the private libraries, the launcher dunmere with its help/ and
#                             languages/ (the desktop looks beside its running program), the
#                             broker venbrook, machine-key
#   LIBDIR/tavolix/plugins/   the token-provider plug-ins (modules, no SONAME)
#   include/kelbin32/         the public headers
#   share/                    the plug-ins' registration files, the desktop entry, its MIME type,
#                             icons and AppStream data, the broker's D-Bus service, manual pages
#   SYSCONFDIR/xdg/           the shipped machine settings
#
# Private libraries are found through a RUNPATH relative to $ORIGIN, so the tree works under
# any prefix and the build tree keeps its own paths for the tests.

include(CMakePackageConfigHelpers)

set(ZEL_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/tavolix)
set(ZEL_PLUGIN_DIR ${ZEL_PRIVATE_DIR}/plugins)
set(ZEL_FULL_PRIVATE_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/tavolix)
# The identifier the desktop entry, its icons and its AppStream data share (reverse DNS of the
# project's own name).
set(ZEL_APP_ID org.tavolix.Tavolix)
set(ZEL_DATA_SOURCE ${PROJECT_SOURCE_DIR}/data)
set(ZEL_DATA_BUILD ${PROJECT_BINARY_DIR}/data)

# Each target the packages ship; with ZEL_BUILD_TESTS off, the default target builds these and
# what they link, nothing else.
set(ZEL_INSTALLED_TARGETS)

# The RUNPATH from an installed folder to the private folder: "$ORIGIN" followed by the way
# from one to the other.
function(zel_origin_runpath out from)
  file(RELATIVE_PATH way /${from} /${ZEL_PRIVATE_DIR})
  string(REGEX REPLACE "/$" "" way "${way}")
  if(way STREQUAL "")
    set(${out} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${out} "$ORIGIN/${way}" PARENT_SCOPE)
  endif()
endfunction()

#   zel_install_target(<target> DESTINATION <folder>)
# Installs a program, library or module into <folder> with the RUNPATH that finds the private
# libraries from there. A target that this tree does not define (yet) is left out.
function(zel_install_target target)
  cmake_parse_arguments(ARG "" "DESTINATION" "" ${ARGN})
  if(NOT TARGET ${target})
    message(STATUS "Install: no target ${target}, left out")
    return()
  endif()
  zel_origin_runpath(runpath ${ARG_DESTINATION})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${runpath}")
  install(TARGETS ${target} RUNTIME DESTINATION ${ARG_DESTINATION} LIBRARY DESTINATION ${ARG_DESTINATION})
  set_property(GLOBAL APPEND PROPERTY ZEL_INSTALLED_TARGETS ${target})
endfunction()

#   zel_install_manual(<command> <target>)
# The command's manual page, <command>.1 beside the first source of the program that runs it or
# in the folder that declares the program.
function(zel_install_manual command target)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  list(GET sources 0 first)
  get_filename_component(first ${first} ABSOLUTE BASE_DIR ${folder})
  get_filename_component(beside ${first} DIRECTORY)
  foreach(place ${beside} ${folder})
    if(EXISTS ${place}/${command}.1)
      install(FILES ${place}/${command}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
      return()
    endif()
  endforeach()
  message(STATUS "Install: no manual page ${command}.1 beside ${beside} or in ${folder}, left out")
endfunction()

# ---- the public library: libkelbin32.so.1 and its development files ---------------------------
# The SONAME carries the interface's major version; the version script exports the header's C
# functions alone (the token library and the toolkit inside stay hidden).
set(ZEL_KELBIN32_MAP ${PROJECT_SOURCE_DIR}/api/src/kelbin32.map)
set_target_properties(kelbin32 PROPERTIES
  VERSION 1.0.0
  SOVERSION 1
  LINK_DEPENDS ${ZEL_KELBIN32_MAP})
target_link_options(kelbin32 PRIVATE "-Wl,--version-script=${ZEL_KELBIN32_MAP}")
zel_origin_runpath(kelbin32_runpath ${CMAKE_INSTALL_LIBDIR})
set_target_properties(kelbin32 PROPERTIES INSTALL_RPATH "${kelbin32_runpath}")
install(TARGETS kelbin32 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
set_property(GLOBAL APPEND PROPERTY ZEL_INSTALLED_TARGETS kelbin32)
install(FILES ${PROJECT_SOURCE_DIR}/api/include/kelbin32/Kelbin32.h ${PROJECT_SOURCE_DIR}/api/include/kelbin32/WinTypes.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kelbin32)

# The CMake package names the installed library itself: an exported target would have to export
# the private libraries it links as well.
set(ZEL_KELBIN32_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kelbin32)
set(ZEL_KELBIN32_LIBRARY ${CMAKE_INSTALL_LIBDIR}/libkelbin32.so.1)
configure_package_config_file(${ZEL_DATA_SOURCE}/Kelbin32Config.cmake.in ${ZEL_DATA_BUILD}/Kelbin32Config.cmake
                              INSTALL_DESTINATION ${ZEL_KELBIN32_CMAKE_DIR}
                              PATH_VARS ZEL_KELBIN32_LIBRARY CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${ZEL_DATA_BUILD}/Kelbin32ConfigVersion.cmake VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${ZEL_DATA_BUILD}/Kelbin32Config.cmake ${ZEL_DATA_BUILD}/Kelbin32ConfigVersion.cmake
        DESTINATION ${ZEL_KELBIN32_CMAKE_DIR})

# pkg-config's paths relative to its own prefix where they lie below it.
set(ZEL_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(ZEL_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(ZEL_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${ZEL_DATA_SOURCE}/kelbin32.pc.in ${ZEL_DATA_BUILD}/kelbin32.pc @ONLY)
install(FILES ${ZEL_DATA_BUILD}/kelbin32.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# ---- the private libraries and programs ---------------------------------------------------------
foreach(library tamsel fennick cottrel orwella pimblet)
  zel_install_target(${library} DESTINATION ${ZEL_PRIVATE_DIR})
endforeach()
# The launcher beside the desktop library and its folders, as the desktop finds them from its
# running program; the command a user types is a link to it (the running program's real path
# decides).
zel_install_target(dunmere DESTINATION ${ZEL_PRIVATE_DIR})
set_property(GLOBAL APPEND PROPERTY ZEL_INSTALLED_TARGETS desktop_layout)
install(DIRECTORY ${ZEL_DESKTOP_OUTPUT_DIR}/languages ${ZEL_DESKTOP_OUTPUT_DIR}/help DESTINATION ${ZEL_PRIVATE_DIR})
file(RELATIVE_PATH launcher_from_bin /${CMAKE_INSTALL_BINDIR} /${ZEL_PRIVATE_DIR}/dunmere)
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  message(STATUS \"Installing: \${bin}/tavolix -> ${launcher_from_bin}\")
  file(CREATE_LINK \"${launcher_from_bin}\" \"\${bin}/tavolix\" SYMBOLIC)")
zel_install_target(venbrook DESTINATION ${ZEL_PRIVATE_DIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/machine-key DESTINATION ${ZEL_PRIVATE_DIR})

foreach(plugin marlstone brandle)
  zel_install_target(${plugin} DESTINATION ${ZEL_PLUGIN_DIR})
endforeach()

# ---- the commands on PATH and their manual pages --------------------------------------------------
foreach(command kelbin-codes tokencode tavolix-import tavolix-plugins)
  zel_install_target(${command} DESTINATION ${CMAKE_INSTALL_BINDIR})
  zel_install_manual(${command} ${command})
endforeach()
zel_install_manual(tavolix dunmere)

# ---- data: plug-in registrations, settings, the broker's service, the desktop's integration -------
# One registration per packaged plug-in: its own identifier (as its code reports it) and its
# installed path.
set(ZEL_PLUGIN_FILES_DIR ${CMAKE_INSTALL_DATADIR}/tavolix/plugins)
foreach(entry "marlstone|{CFC64141-78DF-40e3-8BBF-560E0F53799E}" "brandle|{31fb93c0-792d-47e5-8a76-a8fe337372d1}")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 ZEL_PLUGIN_NAME)
  list(GET entry 1 ZEL_PLUGIN_ID)
  set(ZEL_PLUGIN_PATH ${CMAKE_INSTALL_FULL_LIBDIR}/tavolix/plugins/lib${ZEL_PLUGIN_NAME}.so)
  configure_file(${ZEL_DATA_SOURCE}/plugin.in ${ZEL_DATA_BUILD}/${ZEL_PLUGIN_NAME}.plugin @ONLY)
  install(FILES ${ZEL_DATA_BUILD}/${ZEL_PLUGIN_NAME}.plugin DESTINATION ${ZEL_PLUGIN_FILES_DIR})
endforeach()

install(FILES "${ZEL_DATA_SOURCE}/Library.ini" DESTINATION "${CMAKE_INSTALL_SYSCONFDIR}/xdg/Zel/Software Token")

# The session bus starts the broker from this file; the file is the package's, so the broker's
# own registration switches are never needed for it.
configure_file(${ZEL_DATA_SOURCE}/Zel.Venbrook.service.in ${ZEL_DATA_BUILD}/Zel.Venbrook.service @ONLY)
install(FILES ${ZEL_DATA_BUILD}/Zel.Venbrook.service DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/services)

install(FILES ${ZEL_DATA_SOURCE}/${ZEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZEL_DATA_SOURCE}/${ZEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ZEL_DATA_SOURCE}/tavolix.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

# The icons, drawn by the desktop's image script under Debian's python3 (the standard library is
# all it takes).
set(ZEL_ICON_SCRIPT ${PROJECT_SOURCE_DIR}/desktop/resources/make_images.py)
add_custom_command(OUTPUT ${ZEL_DATA_BUILD}/icons/${ZEL_APP_ID}.png ${ZEL_DATA_BUILD}/icons/${ZEL_APP_ID}.svg
  COMMAND /usr/bin/python3 ${ZEL_ICON_SCRIPT} --icons ${ZEL_DATA_BUILD}/icons ${ZEL_APP_ID}
  DEPENDS ${ZEL_ICON_SCRIPT} VERBATIM)
add_custom_target(zel_icons ALL DEPENDS ${ZEL_DATA_BUILD}/icons/${ZEL_APP_ID}.png ${ZEL_DATA_BUILD}/icons/${ZEL_APP_ID}.svg)
set_property(GLOBAL APPEND PROPERTY ZEL_INSTALLED_TARGETS zel_icons)
install(FILES ${ZEL_DATA_BUILD}/icons/${ZEL_APP_ID}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${ZEL_DATA_BUILD}/icons/${ZEL_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# ---- a build of the product alone ----------------------------------------------------------------
# Without tests, every target that is not installed leaves the default target; what an
# installed target links is still built as its dependency.
function(zel_targets_below folder out)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    zel_targets_below(${child} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

if(NOT ZEL_BUILD_TESTS)
  get_property(installed GLOBAL PROPERTY ZEL_INSTALLED_TARGETS)
  zel_targets_below(${PROJECT_SOURCE_DIR} every_target)
  foreach(target IN LISTS every_target)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT target IN_LIST installed)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
endif()

# ---- the install's own tests ------------------------------------------------------------------
# The public library exports the header's C API alone; `cmake --install` puts the agreed layout
# under a fresh prefix with the RUNPATHs that find the private libraries; freedesktop's
# validators accept the desktop entry and the AppStream data.
if(ZEL_BUILD_TESTS AND NOT ZEL_SANITIZE)
  set(checks ${CMAKE_CURRENT_LIST_DIR}/ZelInstallChecks.cmake)
  add_test(NAME install_kelbin32_exports
           COMMAND ${CMAKE_COMMAND} -DCHECK=exports -DLIBRARY=$<TARGET_FILE:kelbin32>
                   -DHEADER=${PROJECT_SOURCE_DIR}/api/include/kelbin32/Kelbin32.h -P ${checks})
  add_test(NAME install_tree
           COMMAND ${CMAKE_COMMAND} -DCHECK=tree -DBUILD=${PROJECT_BINARY_DIR}
                   -DPREFIX=${PROJECT_BINARY_DIR}/install-check -P ${checks})
  add_test(NAME install_desktop_entry_valid COMMAND desktop-file-validate ${ZEL_DATA_SOURCE}/${ZEL_APP_ID}.desktop)
  add_test(NAME install_metainfo_valid
           COMMAND appstreamcli validate --no-net ${ZEL_DATA_SOURCE}/${ZEL_APP_ID}.metainfo.xml)
endif()
