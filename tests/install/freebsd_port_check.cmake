# cmake -DPORT=... -DVERSION=... -P freebsd_port_check.cmake
# The FreeBSD port skeleton installs what the install rules install: its pkg-plist (paths under
# the port's PREFIX) is exactly installed_files.txt for the prefix /usr/local and the default
# window manager's directory, and its DISTVERSION is the project's version.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)
foreach(file Makefile pkg-descr pkg-plist)
  if(NOT EXISTS ${PORT}/${file})
    message(FATAL_ERROR "the port has no ${file}")
  endif()
endforeach()

orvex_installed_files(expected /usr/local /usr/local/${ORVEX_DEFAULT_LIBRARY_SUBDIR}/)
file(STRINGS ${PORT}/pkg-plist lines)
set(listed)
foreach(line ${lines})
  if(line MATCHES "^@" OR line STREQUAL "")
    continue()
  endif()
  list(APPEND listed "/usr/local/${line}")
endforeach()
list(SORT listed)
orvex_expect_same_files("the port's pkg-plist against installed_files.txt" expected listed)

file(STRINGS ${PORT}/Makefile distversion REGEX "^DISTVERSION=")
string(REGEX REPLACE "^DISTVERSION=[ \t]*" "" distversion "${distversion}")
if(NOT distversion STREQUAL VERSION)
  message(FATAL_ERROR "the port's DISTVERSION is ${distversion}, the project's version ${VERSION}")
endif()
