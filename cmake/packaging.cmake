# Install rules and packages: what `cmake --install` puts where, the Debian
# package (cpack -G DEB) and the Windows zip (cpack -G ZIP in the cross build).
# Included last from the top CMakeLists.txt, once every target exists.
#
# On Linux the layout is the GNU one under the prefix:
#   bin/tormil
#   share/man/man1/tormil.1                   (gzipped in the .deb)
#   share/bash-completion/completions/tormil
#   share/doc/tormil/README.md, CONTRIBUTING.md, docs/*.md, bench/results.md
#   and examples/ (the cluster recipes and the sweep's scripts executable)
# so that the README's links to docs/, bench/ and examples/ work where it is
# installed too. The Windows zip is flat, as a Windows user unpacks and runs
# it, and keeps the repository's names, which the README and --help refer to:
#   tormil.exe, README.md, CONTRIBUTING.md, docs/*.md, bench/results.md,
#   examples/

include(GNUInstallDirs)

if(WIN32)
  set(TORMIL_INSTALL_BINDIR .)
  set(TORMIL_INSTALL_READMEDIR .)
  set(TORMIL_INSTALL_DOCSDIR docs)
  set(TORMIL_INSTALL_EXAMPLESDIR .)
else()
  set(TORMIL_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(TORMIL_INSTALL_READMEDIR ${CMAKE_INSTALL_DOCDIR})
  set(TORMIL_INSTALL_DOCSDIR ${CMAKE_INSTALL_DOCDIR}/docs)
  set(TORMIL_INSTALL_EXAMPLESDIR ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS tormil RUNTIME DESTINATION ${TORMIL_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md
        DESTINATION ${TORMIL_INSTALL_READMEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/bench/results.md
        DESTINATION ${TORMIL_INSTALL_READMEDIR}/bench)
# The Markdown pages only: docs/ also holds the manual page's source.
file(GLOB tormil_doc_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${tormil_doc_pages} DESTINATION ${TORMIL_INSTALL_DOCSDIR})
# The bundled working directory as it is in the repository, without the out/
# directories that runs of it may have left there.
# The cluster recipes and the sweep's scripts are programs, to be run where
# they are installed.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${TORMIL_INSTALL_EXAMPLESDIR}
        PATTERN out EXCLUDE
        PATTERN submit EXCLUDE PATTERN run-parallel EXCLUDE PATTERN *.sbatch EXCLUDE
        PATTERN run-sweep EXCLUDE PATTERN picture EXCLUDE)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/cluster/submit
                 ${PROJECT_SOURCE_DIR}/examples/cluster/run-parallel
                 ${PROJECT_SOURCE_DIR}/examples/cluster/train.sbatch
                 ${PROJECT_SOURCE_DIR}/examples/cluster/evaluate.sbatch
        DESTINATION ${TORMIL_INSTALL_EXAMPLESDIR}/examples/cluster)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/sweep/run-sweep
                 ${PROJECT_SOURCE_DIR}/examples/sweep/picture
        DESTINATION ${TORMIL_INSTALL_EXAMPLESDIR}/examples/sweep)

if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/tormil.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/tormil
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
endif()

# Packages. The Debian one takes its dependencies from dpkg-shlibdeps; a
# script run on CPack's staging tree adds what Debian wants beside the
# installed files: the manual page compressed, the copyright file and the
# Debian changelog (packaging/deb-staging.cmake).
set(CPACK_PACKAGE_NAME tormil)
set(CPACK_PACKAGE_VENDOR "tormil maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT
    "tormil maintainers <maintainers@users.noreply.c-seed-2624989c.example>"
    CACHE STRING "Maintainer of the Debian package, as its changelog names them")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "build and evaluate three-layer neural networks by back-propagation")
set(CPACK_PACKAGE_DESCRIPTION
    "tormil trains three-layer feed-forward neural networks by error
back-propagation and computes the outputs of networks trained that way. An
operator prepares a working directory with a list file, one job file per
network and the data files the jobs name; tormil then trains every listed
network (mode 1) or evaluates every listed one (mode 2), from a Japanese menu
dialogue or from the command line.

All files are plain text: white-space-separated numbers in, tab-separated
numbers and CP932 (Shift_JIS) reports out. The same job always gives the same
bytes, whatever the engine, the number of threads or the processor.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# A cross build's package is for the processor it was built for; CPack would
# ask dpkg, which names the machine that built it. Debian's name for the
# architecture also tells dpkg-shlibdeps where the target's libraries are.
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  else()
    message(WARNING "no Debian architecture is known for ${CMAKE_SYSTEM_PROCESSOR}: "
                    "the Debian package would be labelled for the building machine")
  endif()
endif()

# Read by the staging script, which CPack runs with these variables set.
set(CPACK_TORMIL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TORMIL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_TORMIL_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_TORMIL_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_TORMIL_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb-staging.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tormil-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
# Regular expressions, written once more into CPackSourceConfig.cmake, hence
# the doubled escapes.
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/__pycache__/")

include(CPack)

if(TORMIL_BUILD_TESTS)
  add_subdirectory(tests/packaging)
endif()
