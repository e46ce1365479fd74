# The Debian package: `cpack -G DEB` in the build tree (or the `package`
# target) installs everything under /usr and lets dpkg-shlibdeps find the
# shared-library dependencies of the two programs.

set(CPACK_PACKAGE_NAME "kastelmo")
set(CPACK_PACKAGE_VENDOR "The Kastelmo developers")
set(CPACK_PACKAGE_CONTACT "The Kastelmo developers <kastelmo@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts a Windows bitmap (BMP) into a JPEG file")
# (Lines of at most 80 characters, as Debian's tools show them.)
set(CPACK_PACKAGE_DESCRIPTION
    "Kastelmo converts one Windows bitmap (BMP) at a time into a JPEG file in a\n\
small window with a picture preview, a colour reduction, grayscale and a\n\
quality setting. The command kastelmo-convert runs the same conversion from\n\
scripts, for one file or for many at once on every processor, with a progress\n\
line and JSON lines for other programs.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${KASTELMO_HOMEPAGE})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Spreads kastelmo-convert's batches over several machines (see README.md).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "parallel")
if(KASTELMO_BUILD_GUI)
  # Not found by dpkg-shlibdeps: the font the window asks for and Qt's own
  # Japanese texts for its file dialogs, both loaded at run time.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-translations-l10n")
endif()

# What Debian wants in usr/share/doc/kastelmo: the copyright file, in the
# machine-readable format, and the changelog in Debian's format, compressed.
# The package is native (its packaging lives in this source tree; the version
# has no Debian revision), so the changelog is named changelog.gz, not
# changelog.Debian.gz. Its first entry must be the project version.
include(GNUInstallDirs)
set(KASTELMO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kastelmo)
set(changelog ${PROJECT_SOURCE_DIR}/resources/debian/changelog)
file(STRINGS ${changelog} latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^kastelmo \\(${PROJECT_VERSION}\\) ")
  message(WARNING "resources/debian/changelog: the latest entry is not version ${PROJECT_VERSION}")
endif()
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/package-doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/package-doc
  COMMAND gzip -9nc ${changelog} > ${CMAKE_CURRENT_BINARY_DIR}/package-doc/changelog.gz
  DEPENDS ${changelog}
  COMMENT "Compressing the package's changelog")
add_custom_target(kastelmo-changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/package-doc/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/package-doc/changelog.gz
        DESTINATION ${KASTELMO_DOC_DIR})

# Everything `cmake --install` puts in place, and nothing else (no tests):
# scripts/run.sh builds this target before installing.
add_custom_target(installables)
foreach(target kastelmo kastelmo-convert kastelmo-manpage kastelmo-convert-manpage kastelmo-changelog)
  if(TARGET ${target})
    add_dependencies(installables ${target})
  endif()
endforeach()

include(CPack)
