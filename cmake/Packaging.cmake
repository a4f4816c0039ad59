# `make package` (scripts/package.sh): a Debian package built with CPack from a tree configured
# with the prefix /usr. The package installs where the programs were built to look, so its
# prefix is the tree's own install prefix.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvex-companions)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "icon converter and launcher module for the orvex window manager")
# The long description; CPack puts the summary line above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "iconbake converts a PPM colour map and one or two PPM pictures into an orvex
icon file; icondump shows what an icon file holds. runicons is an orvex module
that puts application icons on the desktop and runs their commands. The
package also holds the window manager's colour map and default icons.")
set(CPACK_PACKAGE_CONTACT "orvex companions developers <orvex@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the binaries' shared libraries (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Every install component in the one package.
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
