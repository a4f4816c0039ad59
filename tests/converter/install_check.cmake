# cmake -DBUILD_DIR=... -DDEST=... -P install_check.cmake
# Installs the build under a temporary DESTDIR with the /usr/local prefix and checks that the
# converter's files land where iconbake and the loader look for them.
file(REMOVE_RECURSE ${DEST})
set(ENV{DESTDIR} ${DEST})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr/local
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed: ${status}")
endif()
set(expected bin/iconbake lib/X11/orvex/system.map share/man/man1/iconbake.1)
foreach(type disk drawer tool project garbage device kick appicon)
  list(APPEND expected lib/X11/orvex/icons/def_${type}.info)
endforeach()
foreach(f ${expected})
  if(NOT EXISTS ${DEST}/usr/local/${f})
    message(FATAL_ERROR "not installed: /usr/local/${f}")
  endif()
endforeach()
file(REMOVE_RECURSE ${DEST})
