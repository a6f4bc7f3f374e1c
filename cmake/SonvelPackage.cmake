# The installed library Sonvel::sonvel (engine and platform in one), its headers, its
# CMake package, sonvel.pc and the Debian packages.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# A Windows build's libsoxr (a static library cross-built for it) goes inside the
# installed static library, so that a program links libsonvel.a alone, as it links the
# DLL alone.
set(SONVEL_LIBRARY_LIBS ${SONVEL_ENGINE_LIBS})
set(SONVEL_BUNDLED_OBJECTS "")
if(TARGET sonvel_soxr)
  set(bundled ${PROJECT_BINARY_DIR}/bundled/soxr)
  file(REMOVE_RECURSE ${bundled})
  file(MAKE_DIRECTORY ${bundled})
  get_target_property(soxr_archive sonvel_soxr IMPORTED_LOCATION)
  execute_process(COMMAND ${CMAKE_AR} x ${soxr_archive} WORKING_DIRECTORY ${bundled}
                  RESULT_VARIABLE unpacked)
  if(NOT unpacked EQUAL 0)
    message(FATAL_ERROR "could not unpack ${soxr_archive}")
  endif()
  file(GLOB SONVEL_BUNDLED_OBJECTS ${bundled}/*.obj ${bundled}/*.o)
  set_source_files_properties(${SONVEL_BUNDLED_OBJECTS} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  list(REMOVE_ITEM SONVEL_LIBRARY_LIBS sonvel_soxr)
endif()
add_library(sonvel_library $<TARGET_OBJECTS:sonvel_engine_objects> $<TARGET_OBJECTS:sonvel_platform_objects>
            ${SONVEL_BUNDLED_OBJECTS})
add_library(Sonvel::sonvel ALIAS sonvel_library)
set_target_properties(sonvel_library PROPERTIES
  OUTPUT_NAME sonvel
  EXPORT_NAME sonvel
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
# Headers live under include/sonvel so that "sonvel/..." and "sonvel/platform/..." both resolve
# and no folder named platform lands in the system's include directory.
target_include_directories(sonvel_library PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
  $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(sonvel_library PUBLIC cxx_std_17)
target_link_libraries(sonvel_library PUBLIC Threads::Threads PRIVATE ${SONVEL_PLATFORM_LIBS} ${SONVEL_LIBRARY_LIBS})
# The shared library opens SDL at run time, when a real device is first asked for; the
# static one still hands SDL to its users' links, as it always has.
if(NOT WIN32 AND NOT BUILD_SHARED_LIBS)
  target_link_libraries(sonvel_library PRIVATE PkgConfig::SDL2)
endif()
if(BUILD_SHARED_LIBS)
  target_link_options(sonvel_library PRIVATE -Wl,--no-undefined)
endif()

# Windows: the DLL as well as the static library, made of the same objects, with the
# runtime linked in (bin/libsonvel.dll and its import library lib/libsonvel.dll.a).
if(WIN32 AND NOT BUILD_SHARED_LIBS)
  add_library(sonvel_dll SHARED $<TARGET_OBJECTS:sonvel_engine_objects> $<TARGET_OBJECTS:sonvel_platform_objects>)
  set_target_properties(sonvel_dll PROPERTIES
    OUTPUT_NAME sonvel
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
  target_include_directories(sonvel_dll PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(sonvel_dll PUBLIC Threads::Threads PRIVATE ${SONVEL_PLATFORM_LIBS} ${SONVEL_ENGINE_LIBS})
  target_link_options(sonvel_dll PRIVATE -Wl,--no-undefined)
  install(TARGETS sonvel_dll
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
endif()

set(SONVEL_PUBLIC_ENGINE_HEADERS
  ${PROJECT_SOURCE_DIR}/sonvel/sonvel.h
  ${PROJECT_SOURCE_DIR}/sonvel/messages.h
  ${PROJECT_SOURCE_DIR}/sonvel/sonvel_c.h
  ${PROJECT_BINARY_DIR}/include/sonvel/version.h)
set(SONVEL_PUBLIC_PLATFORM_HEADERS
  ${PROJECT_BINARY_DIR}/include/sonvel/platform/export.h
  ${PROJECT_SOURCE_DIR}/sonvel/platform/types.h
  ${PROJECT_SOURCE_DIR}/sonvel/platform/window.h
  ${PROJECT_SOURCE_DIR}/sonvel/platform/wave_out.h
  ${PROJECT_SOURCE_DIR}/sonvel/platform/virtual_wave_out.h
  ${PROJECT_SOURCE_DIR}/sonvel/platform/riff_reader.h
  ${PROJECT_SOURCE_DIR}/sonvel/platform/resources.h)
set(SONVEL_INCLUDE_ROOT ${CMAKE_INSTALL_INCLUDEDIR})
set(SONVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Sonvel)
set(SONVEL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS sonvel_library EXPORT SonvelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development)
install(FILES ${SONVEL_PUBLIC_ENGINE_HEADERS} DESTINATION ${SONVEL_INCLUDE_ROOT}/sonvel COMPONENT Development)
install(FILES ${SONVEL_PUBLIC_PLATFORM_HEADERS} DESTINATION ${SONVEL_INCLUDE_ROOT}/sonvel/platform COMPONENT Development)
install(EXPORT SonvelTargets NAMESPACE Sonvel:: DESTINATION ${SONVEL_CMAKE_DIR} COMPONENT Development)

# A static Linux library needs its dependencies found by pkg-config at link time.
if(NOT BUILD_SHARED_LIBS AND NOT WIN32)
  set(SONVEL_STATIC_PKG_DEPS 1)
else()
  set(SONVEL_STATIC_PKG_DEPS 0)
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/SonvelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/SonvelConfig.cmake INSTALL_DESTINATION ${SONVEL_CMAKE_DIR})
# 0.x releases may change the interface with every minor version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/SonvelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/SonvelConfig.cmake ${PROJECT_BINARY_DIR}/SonvelConfigVersion.cmake
  DESTINATION ${SONVEL_CMAKE_DIR} COMPONENT Development)

# sonvel.pc finds its prefix from its own place, so the installed tree can move. Plain
# `pkg-config --libs sonvel` must link whichever kind this build installs: a shared
# library names its dependencies privately (they only matter under --static), a static
# one names them as requirements of its own. A static build also installs
# sonvel-static.pc, which links libsonvel.a by its path, so that a prefix holding both
# kinds still gives the static one on request (-lsonvel finds the shared one first).
file(RELATIVE_PATH SONVEL_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${SONVEL_PKGCONFIG_DIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" SONVEL_PC_TO_PREFIX "${SONVEL_PC_TO_PREFIX}")
set(SONVEL_PC_DEPENDENCIES "sdl2 inih soxr sndfile")
set(SONVEL_PC_SYSTEM_LIBS "-pthread")
if(WIN32)
  # The Windows build's libraries come with it or are the system's.
  set(SONVEL_PC_DEPENDENCIES "")
  set(SONVEL_PC_SYSTEM_LIBS "-lwinmm -lshell32 -pthread")
endif()
if(BUILD_SHARED_LIBS)
  set(SONVEL_PC_REQUIRES "Requires.private: ${SONVEL_PC_DEPENDENCIES}")
  set(SONVEL_PC_LIBS "-L\${libdir} -lsonvel")
  set(SONVEL_PC_LIBS_PRIVATE "Libs.private: -pthread")
  set(SONVEL_PC_FILES sonvel)
else()
  set(SONVEL_PC_REQUIRES "Requires: ${SONVEL_PC_DEPENDENCIES}")
  set(SONVEL_PC_LIBS_PRIVATE "")
  set(SONVEL_PC_FILES sonvel sonvel-static)
endif()
foreach(pc IN LISTS SONVEL_PC_FILES)
  if(pc STREQUAL "sonvel-static")
    set(SONVEL_PC_LIBS "\${libdir}/libsonvel.a ${SONVEL_PC_SYSTEM_LIBS}")
  elseif(NOT BUILD_SHARED_LIBS)
    set(SONVEL_PC_LIBS "-L\${libdir} -lsonvel ${SONVEL_PC_SYSTEM_LIBS}")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/sonvel.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${SONVEL_PKGCONFIG_DIR} COMPONENT Development)
endforeach()

# The documentation of a plain install: the README at the top and docs/ below it, as in
# the tree, so that the links between them work installed too.
set(SONVEL_TOP_DOCS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                    ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${SONVEL_TOP_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Documentation)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  COMPONENT Documentation)

# The Python module (python/sonvel, ctypes over the C interface) needs the shared
# library, so a shared build alone installs it: by default into lib/python3/dist-packages
# under the prefix, where Debian's python3 finds packaged modules for the prefix /usr
# (any other prefix is named in PYTHONPATH). Beside it, _installed.py holds the way from
# the module's folder to the library it was installed with, so that it loads that one
# wherever the prefix is moved or installed to (cmake --install --prefix).
if(BUILD_SHARED_LIBS)
  set(SONVEL_INSTALL_PYTHONDIR "lib/python3/dist-packages" CACHE STRING
    "Where a shared build installs the Python module (relative: under the prefix)")
  cmake_path(ABSOLUTE_PATH SONVEL_INSTALL_PYTHONDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
    OUTPUT_VARIABLE python_dir)
  cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_LIBDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
    OUTPUT_VARIABLE library_dir)
  set(SONVEL_PY_SONAME libsonvel.so.${PROJECT_VERSION_MAJOR})
  file(RELATIVE_PATH SONVEL_PY_TO_LIBRARY ${python_dir}/sonvel ${library_dir}/${SONVEL_PY_SONAME})
  configure_file(${PROJECT_SOURCE_DIR}/python/installed.py.in
    ${PROJECT_BINARY_DIR}/python/sonvel/_installed.py @ONLY)
  install(FILES ${PROJECT_SOURCE_DIR}/python/sonvel/__init__.py
                ${PROJECT_BINARY_DIR}/python/sonvel/_installed.py
    DESTINATION ${SONVEL_INSTALL_PYTHONDIR}/sonvel COMPONENT Python)
endif()

# cpack -G DEB: the runtime library, its -dev package (a static build makes the -dev
# package alone) and sonvel-play, which links the library statically; the stripped
# debugging symbols of the two with machine code go to -dbgsym packages (.ddeb).
set(CPACK_PACKAGE_NAME sonvel)
set(CPACK_PACKAGE_VENDOR "Sonvel developers")
set(CPACK_PACKAGE_CONTACT "Sonvel developers <sonvel@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# Each package's synopsis is the first line of its own description.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian/cpack-options.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/finish-packages.cmake)
# Descriptions: the first line is the synopsis; CPack indents the rest and turns an
# empty line into a paragraph break.
set(SONVEL_DEB_ABOUT [=[
Sonvel mixes up to eight channels of queued wave sounds into a ring of 8-bit
PCM output blocks and plays them through SDL 2, refilling each block as the
device hands it back. Waves are read from files, resources or memory images
(PCM WAV by the engine itself; AIFF, FLAC, Ogg Vorbis, Opus, MP3 and WAV of
every other kind through libsndfile) and converted once, at load time, to the
session's output format.]=])

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libsonvel${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# SDL is opened at run time, not linked, so dpkg-shlibdeps cannot see it: named here (its
# SDL_GetDefaultAudioInfo came with 2.24). sonvel-play holds the engine, so it too.
set(SONVEL_DEB_SDL_DEPENDS "libsdl2-2.0-0 (>= 2.24.0)")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${SONVEL_DEB_SDL_DEPENDS}")
# The shlibs file: programs built against this version need at least this version.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "real-time software sound mixer (shared library)
${SONVEL_DEB_ABOUT}

This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libsonvel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "real-time software sound mixer (development files)
${SONVEL_DEB_ABOUT}

This package holds the headers, the CMake package, the pkg-config files and
the guide to building programs against the library.")
# libmp3lame-dev: sndfile.pc names -lmp3lame for a static link (pkg-config --static), and
# libsndfile1-dev does not depend on it.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libsdl2-dev, libinih-dev, libsoxr-dev, libsndfile1-dev, libmp3lame-dev")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME sonvel-play)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${SONVEL_DEB_SDL_DEPENDS}")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command-line audio player and renderer on the Sonvel mixer
sonvel-play plays audio files (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3)
together, each on a channel of its own, or one after another on one channel,
or renders their mix to a WAV file: the bytes the sound device would have
been given, as fast as the machine allows.

${SONVEL_DEB_ABOUT}")

# The Python module is plain text: one package serves every architecture (on one whose
# triplet differs from the build's, the module finds the library by its soname).
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-sonvel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
  "python3:any, ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "real-time software sound mixer (Python 3 module)
The module sonvel drives the Sonvel mixer from Python 3 through ctypes over
its C interface: sessions on the sound device or pulled by the program's own
audio callback, waves, plays, gains, fades and end-of-play notices, with every
failure raised as an exception carrying the engine's text.

${SONVEL_DEB_ABOUT}")

if(BUILD_SHARED_LIBS)
  set(CPACK_COMPONENTS_ALL Runtime Development Tools Python)
  string(PREPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${PROJECT_VERSION}), ")
else()
  set(CPACK_COMPONENTS_ALL Development Tools)
endif()

# What only the Debian packages hold (EXCLUDE_FROM_ALL: a plain install leaves it out):
# each package's copyright and changelog in /usr/share/doc/<package>, and the -dev
# package's documentation there, laid out as in a plain install.
find_program(SONVEL_GZIP gzip)
if(SONVEL_GZIP)
  set(deb_changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  add_custom_command(OUTPUT ${deb_changelog}
    COMMAND ${SONVEL_GZIP} -9nc ${CMAKE_CURRENT_LIST_DIR}/debian/changelog > ${deb_changelog}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog VERBATIM)
  add_custom_target(sonvel_deb_changelog ALL DEPENDS ${deb_changelog})
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${deb_changelog}
      DESTINATION ${docdir} COMPONENT ${component} EXCLUDE_FROM_ALL)
    if(component STREQUAL "Development")
      install(FILES ${SONVEL_TOP_DOCS} DESTINATION ${docdir} COMPONENT ${component} EXCLUDE_FROM_ALL)
      install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${docdir}/docs
        COMPONENT ${component} EXCLUDE_FROM_ALL)
    endif()
  endforeach()
endif()
include(CPack)
