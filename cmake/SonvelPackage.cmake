# The installed library Sonvel::sonvel (engine and platform in one), its headers, its
# CMake package, sonvel.pc and the Debian packages.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(sonvel_library $<TARGET_OBJECTS:sonvel_engine_objects> $<TARGET_OBJECTS:sonvel_platform_objects>)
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
target_link_libraries(sonvel_library PUBLIC Threads::Threads PRIVATE PkgConfig::SDL2 PkgConfig::INIH PkgConfig::SOXR)
if(BUILD_SHARED_LIBS)
  target_link_options(sonvel_library PRIVATE -Wl,--no-undefined)
endif()

set(SONVEL_PUBLIC_ENGINE_HEADERS
  ${PROJECT_SOURCE_DIR}/sonvel/sonvel.h
  ${PROJECT_SOURCE_DIR}/sonvel/messages.h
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

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/SonvelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/SonvelConfig.cmake INSTALL_DESTINATION ${SONVEL_CMAKE_DIR})
# 0.x releases may change the interface with every minor version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/SonvelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/SonvelConfig.cmake ${PROJECT_BINARY_DIR}/SonvelConfigVersion.cmake
  DESTINATION ${SONVEL_CMAKE_DIR} COMPONENT Development)

# sonvel.pc finds its prefix from its own place, so the installed tree can move.
file(RELATIVE_PATH SONVEL_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${SONVEL_PKGCONFIG_DIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" SONVEL_PC_TO_PREFIX "${SONVEL_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/sonvel.pc.in ${PROJECT_BINARY_DIR}/sonvel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sonvel.pc DESTINATION ${SONVEL_PKGCONFIG_DIR} COMPONENT Development)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/docs/using-sonvel.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Development)

# cpack -G DEB: the runtime library, its -dev package (a static build makes the -dev
# package alone) and sonvel-play, which links the library statically.
set(CPACK_PACKAGE_NAME sonvel)
set(CPACK_PACKAGE_VENDOR "Sonvel developers")
set(CPACK_PACKAGE_CONTACT "Sonvel developers <sonvel@example.org>")
# The summary line of every package; the component descriptions below follow it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libsonvel${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Mixes up to eight channels of queued wave sounds into 8-bit PCM output blocks and plays them through SDL 2: the shared library.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libsonvel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Headers, CMake package and pkg-config file of the Sonvel mixer.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libsdl2-dev, libinih-dev, libsoxr-dev")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME sonvel-play)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
  "sonvel-play, the mixer's command-line player and renderer: plays WAV files together or one after another, or renders their mix to a WAV file.")
if(BUILD_SHARED_LIBS)
  set(CPACK_COMPONENTS_ALL Runtime Development Tools)
  string(PREPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${PROJECT_VERSION}), ")
else()
  set(CPACK_COMPONENTS_ALL Development Tools)
endif()
include(CPack)
