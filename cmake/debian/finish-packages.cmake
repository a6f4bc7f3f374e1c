# Run by cpack once the Debian packages are written (CPACK_POST_BUILD_SCRIPTS). Two
# things CPack's Debian generator does not do as Debian asks are mended here; each
# package concerned is unpacked and built again, its files and control fields as they
# were.
#
# - A package with a library under /usr/lib gets a postinst and a postrm that only
#   call ldconfig. Debian uses the ldconfig trigger instead (dpkg runs ldconfig once,
#   at the end of the whole transaction): the trigger takes the two scripts' place. A
#   script that does more than call ldconfig is left alone.
# - A -dbgsym package lists its files in md5sums by their paths in CPack's staging
#   folder, and has no /usr/share/doc entry. Its md5sums get the paths in the package,
#   and its documentation is its package's, through the symbolic link that Debian's
#   own -dbgsym packages carry (it depends on exactly that version of the package).
# - Installed-Size counts what CPack had staged, before the debugging symbols were split
#   off, with a directory as 4 KiB and a symbolic link as the file it names. It is
#   counted again as dpkg-gencontrol counts it: each file's size in KiB rounded up, one
#   for each directory and link.
set(only_ldconfig_postinst "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"configure\" ]; then\n\tldconfig\nfi\n")
set(only_ldconfig_postrm "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"remove\" ]; then\n\tldconfig\nfi\n")

find_program(DPKG_DEB dpkg-deb REQUIRED)

function(use_ldconfig_trigger tree changed)
  set(rewritten FALSE)
  foreach(script postinst postrm)
    set(path "${tree}/DEBIAN/${script}")
    if(EXISTS "${path}")
      file(READ "${path}" text)
      if(text STREQUAL only_ldconfig_${script})
        file(REMOVE "${path}")
        set(rewritten TRUE)
      endif()
    endif()
  endforeach()
  if(rewritten)
    file(COPY_FILE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/triggers" "${tree}/DEBIAN/triggers")
  endif()
  set(${changed} ${rewritten} PARENT_SCOPE)
endfunction()

function(mend_debug_symbols tree changed)
  set(${changed} FALSE PARENT_SCOPE)
  file(STRINGS "${tree}/DEBIAN/control" package REGEX "^Package: .*-dbgsym$")
  if(NOT package)
    return()
  endif()
  string(REGEX REPLACE "^Package: (.*)-dbgsym$" "\\1" main "${package}")
  file(STRINGS "${tree}/DEBIAN/md5sums" lines)
  set(md5sums "")
  foreach(line IN LISTS lines)
    # "<sum>  /staging/folder/<Component>-dbgsym/usr/lib/debug/..." -> "<sum>  usr/lib/debug/..."
    string(REGEX REPLACE "^([0-9a-f]+)  /.*-dbgsym/(usr/.*)$" "\\1  \\2" line "${line}")
    string(APPEND md5sums "${line}\n")
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")
  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK "${main}" "${tree}/usr/share/doc/${main}-dbgsym" SYMBOLIC)
  set(${changed} TRUE PARENT_SCOPE)
endfunction()

function(count_installed_size tree changed)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${tree}" "${tree}/*")
  set(kib 0)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^DEBIAN(/|$)")
      continue()
    endif()
    if(IS_SYMLINK "${tree}/${entry}" OR IS_DIRECTORY "${tree}/${entry}")
      math(EXPR kib "${kib} + 1")
    else()
      file(SIZE "${tree}/${entry}" bytes)
      math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
    endif()
  endforeach()
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${kib}" counted "${control}")
  set(${changed} FALSE PARENT_SCOPE)
  if(NOT counted STREQUAL control)
    file(WRITE "${tree}/DEBIAN/control" "${counted}")
    set(${changed} TRUE PARENT_SCOPE)
  endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.d?deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${DPKG_DEB} --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  use_ldconfig_trigger("${tree}" trigger)
  mend_debug_symbols("${tree}" symbols)
  count_installed_size("${tree}" size)
  if(trigger OR symbols OR size)
    execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build "${tree}" "${package}"
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
