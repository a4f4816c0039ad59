# cmake -DBUILD_DIR=... -DDEST=... -DPREFIX=... -DLIBRARY=... -P install_check.cmake
# Installs the build under a temporary DESTDIR with its own prefix and checks that exactly the
# files of installed_files.txt land there: the window manager's directory is the build's own
# setting, and the stand-in window manager stays out.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)
file(REMOVE_RECURSE ${DEST})
set(ENV{DESTDIR} ${DEST})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed: ${status}")
endif()
orvex_installed_files(expected ${PREFIX} ${LIBRARY})
orvex_files_under(found ${DEST})
orvex_expect_same_files("install under DESTDIR, prefix ${PREFIX}" expected found)
file(REMOVE_RECURSE ${DEST})
