# `make package` (scripts/package.sh): a Debian package built with CPack from a tree configured
# with the prefix /usr. The package installs where the programs were built to look, so its
# prefix is the tree's own install prefix.
set(ORVEX_MAINTAINER "orvex companions <maintainers@orvex-companions.invalid>")
# The Debian revision of this version's package; a package with one has a changelog.Debian.
set(ORVEX_DEBIAN_REVISION 1)
set(ORVEX_DEBIAN_VERSION "${PROJECT_VERSION}-${ORVEX_DEBIAN_REVISION}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvex-companions)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORVEX_DEBIAN_REVISION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "icon tools and desktop launcher module for the orvex window manager")
# The long description, naming every installed program; CPack puts the summary line above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Companion programs for orvex, an X11 window manager whose desktop shows icons
loaded from .info icon files:
 - iconbake converts a PPM colour map and one or two PPM pictures into an
   icon file;
 - iconfrom turns a picture of any common format (PNG, JPEG, GIF, XPM, SVG,
   ...) into an icon file;
 - deskbake makes a desktop of the installed applications and their theme
   icons;
 - icondump shows what an icon file holds;
 - runicons, a window manager module, puts the icons on the desktop and runs
   their commands;
 - wmhost, a small stand-in window manager, shows such a desktop without
   orvex.
The package also holds the window manager's colour map and default icons.")
set(CPACK_PACKAGE_CONTACT "${ORVEX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVEX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the binaries' shared libraries (dpkg-shlibdeps, from dpkg-dev); among them
# GdkPixbuf, whose package holds the loaders of PNG, JPEG, GIF, TIFF, XPM, ICO and BMP pictures,
# and libpng, with which iconfrom decodes PNG pictures at their own size itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SVG pictures (most icon themes' icons) need librsvg's loader; hicolor is deskbake's fallback
# theme.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "librsvg2-common, hicolor-icon-theme")
set(CPACK_STRIP_FILES ON)
# Every install component in the one package.
set(CPACK_DEB_COMPONENT_INSTALL OFF)

# The Debian package's own documents: the copyright file (the licence from LICENSE),
# changelog.Debian.gz and the lintian overrides, installed only by a tree configured for the
# package.
option(ORVEX_DEBIAN_DOCS "Install the Debian copyright and changelog (scripts/package.sh)" OFF)
if(ORVEX_DEBIAN_DOCS)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n")
    message(FATAL_ERROR "LICENSE has no copyright line")
  endif()
  set(ORVEX_COPYRIGHT "${CMAKE_MATCH_1}")
  string(FIND "${licence}" "Permission is hereby granted" start)
  string(SUBSTRING "${licence}" ${start} -1 licence)
  string(STRIP "${licence}" licence)
  # A copyright file's licence text: each line indented by one blank, empty lines as " .".
  string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REGEX REPLACE "\n" "\n " ORVEX_LICENSE_TEXT " ${licence}")
  set(debian_doc ${PROJECT_BINARY_DIR}/debian-doc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${debian_doc}/copyright
                 @ONLY)

  # The changelog's date is the release date, in the form Debian's changelogs take
  # ("Fri, 18 Dec 2026 00:00:00 +0000"); the weekday by Zeller's congruence.
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" date_ok "${ORVEX_RELEASE_DATE}")
  if(NOT date_ok)
    message(FATAL_ERROR "ORVEX_RELEASE_DATE is not YYYY-MM-DD: ${ORVEX_RELEASE_DATE}")
  endif()
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  set(zy ${year})
  set(zm ${month})
  if(month LESS 3)
    math(EXPR zm "${month} + 12")
    math(EXPR zy "${year} - 1")
  endif()
  math(EXPR weekday "(${day} + (13 * (${zm} + 1)) / 5 + ${zy} % 100 + (${zy} % 100) / 4 + \
(${zy} / 100) / 4 + 5 * (${zy} / 100)) % 7")
  set(weekdays Sat Sun Mon Tue Wed Thu Fri)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  math(EXPR month_index "${month} - 1")
  list(GET months ${month_index} month_name)
  set(ORVEX_CHANGELOG_DATE "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${debian_doc}/changelog.Debian
                 @ONLY)
  add_custom_command(
    OUTPUT ${debian_doc}/changelog.Debian.gz
    COMMAND gzip -9nc ${debian_doc}/changelog.Debian > ${debian_doc}/changelog.Debian.gz
    DEPENDS ${debian_doc}/changelog.Debian
    COMMENT "Compressing changelog.Debian")
  add_custom_target(debian_docs ALL DEPENDS ${debian_doc}/changelog.Debian.gz)
  install(FILES ${debian_doc}/copyright ${debian_doc}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME} COMPONENT debian_docs)
  # What lintian reports that is as it must be, each with its reason.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${CPACK_PACKAGE_NAME}
          COMPONENT debian_docs)
endif()
include(CPack)
