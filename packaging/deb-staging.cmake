# Run by CPack on its staging tree after the install rules and before the
# package is made. For the Debian package it adds what Debian wants beside the
# installed files: the manual page compressed, the copyright file and the
# Debian changelog in the documentation directory, and the program without the
# compiler's notes that stripping leaves in it. Other generators get the tree
# as the install rules left it.
#
# Compression is gzip -9n, as Debian's own tools do it: the best compression,
# and no name or time stamp in the header, so that the same sources give the
# same package.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(docdir "${root}/${CPACK_TORMIL_DOCDIR}")
set(debian "${CPACK_TORMIL_SOURCE_DIR}/packaging/debian")

find_program(gzip_program gzip REQUIRED)

# The changelog's newest entry must be this package's version: a new release
# needs a new entry before it is packaged.
file(STRINGS "${debian}/changelog" first_line LIMIT_COUNT 1)
set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
if(NOT first_line MATCHES "^${CPACK_PACKAGE_NAME} \\(([^)]*)\\)")
  message(FATAL_ERROR "packaging/debian/changelog: its first line is not an entry: ${first_line}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL version)
  message(FATAL_ERROR "packaging/debian/changelog: its newest entry is ${CMAKE_MATCH_1}, "
                      "the package is ${version}; add an entry for ${version}")
endif()

function(gzip_into source destination)
  execute_process(COMMAND "${gzip_program}" -9nc "${source}"
                  OUTPUT_FILE "${destination}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${source}: ${status}")
  endif()
  file(CHMOD "${destination}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

set(page "${root}/${CPACK_TORMIL_MANDIR}/man1/${CPACK_PACKAGE_NAME}.1")
if(NOT EXISTS "${page}")
  message(FATAL_ERROR "the manual page was not installed: ${page}")
endif()
gzip_into("${page}" "${page}.gz")
file(REMOVE "${page}")

# Stripping keeps .comment (the compiler's version strings) and .note; Debian
# removes both from the programs it packages.
execute_process(COMMAND "${CPACK_TORMIL_STRIP}" --remove-section=.comment --remove-section=.note
                        "${root}/${CPACK_TORMIL_BINDIR}/${CPACK_PACKAGE_NAME}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CPACK_TORMIL_STRIP} ${root}/${CPACK_TORMIL_BINDIR}/${CPACK_PACKAGE_NAME}: ${status}")
endif()

gzip_into("${debian}/changelog" "${docdir}/changelog.Debian.gz")
file(COPY_FILE "${debian}/copyright" "${docdir}/copyright")
file(CHMOD "${docdir}/copyright" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
