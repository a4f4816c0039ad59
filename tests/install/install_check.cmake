# cmake -DBUILD_DIR=... -DDEST=... -P install_check.cmake
# Installs the build under a temporary DESTDIR with the /usr/local prefix and checks that every
# installed file lands where the README says, and that the stand-in window manager does not.
file(REMOVE_RECURSE ${DEST})
set(ENV{DESTDIR} ${DEST})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr/local
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed: ${status}")
endif()
set(expected bin/iconbake bin/icondump bin/iconfrom bin/deskbake lib/X11/orvex/system.map
    lib/X11/orvex/modules/runicons share/man/man1/iconfrom.1 share/man/man1/deskbake.1
    share/man/man1/iconbake.1 share/man/man1/icondump.1 share/man/man1/runicons.1)
foreach(type disk drawer tool project garbage device kick appicon)
  list(APPEND expected lib/X11/orvex/icons/def_${type}.info)
endforeach()
foreach(f ${expected})
  if(NOT EXISTS ${DEST}/usr/local/${f})
    message(FATAL_ERROR "not installed: /usr/local/${f}")
  endif()
endforeach()
foreach(f bin/wmhost share/man/man1/wmhost.1)
  if(EXISTS ${DEST}/usr/local/${f})
    message(FATAL_ERROR "installed although it is a test tool: /usr/local/${f}")
  endif()
endforeach()
file(REMOVE_RECURSE ${DEST})
