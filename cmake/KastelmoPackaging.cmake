# The Debian package: `cpack -G DEB` in the build tree (or the `package`
# target) installs everything under /usr and lets dpkg-shlibdeps find the
# shared-library dependencies of the two programs.

set(CPACK_PACKAGE_NAME "kastelmo")
set(CPACK_PACKAGE_VENDOR "The Kastelmo developers")
set(CPACK_PACKAGE_CONTACT "The Kastelmo developers <kastelmo@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts a Windows bitmap (BMP) into a JPEG file")
set(CPACK_PACKAGE_DESCRIPTION
    "Kastelmo converts one Windows bitmap (BMP) at a time into a JPEG file in a small window\n\
with a picture preview, a colour reduction, grayscale and a quality setting. The command\n\
kastelmo-convert runs the same conversion from scripts, for one file or for many at once on\n\
every processor, with a progress line and JSON lines for other programs.")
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

include(CPack)
