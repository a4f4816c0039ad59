# cmake -DSOURCE_DIR=... -DWORK=... -DGENERATOR=... -DCXX=... -DICONBAKE=... -DICONDUMP=...
#       -DPICTURE=... -DMAP=... -P prefix_check.cmake
# A second tree configured with a temporary prefix and no directory setting of its own: only
# iconbake and icondump are built and installed, and the installed programs, run without -map
# from a folder without a system.map, find the colour map in their own prefix. Their output must
# equal what the main build's programs give with that map named.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
endfunction()

# run_in(WHAT DIR IN OUT COMMAND...) : a program with its standard input and output in files.
function(run_in what dir in out)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${dir} INPUT_FILE ${in} OUTPUT_FILE ${out}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}): ${err}")
  endif()
endfunction()

function(expect_same what a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${what}: ${a} and ${b} differ")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run("configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Debug -DORVEX_BUILD_TESTS=OFF
    -DCMAKE_INSTALL_PREFIX=${prefix})
run("build" ${CMAKE_COMMAND} --build ${WORK}/build -j 4 --target iconbake icondump man_pages)
foreach(component iconbake icondump)
  run("install ${component}" ${CMAKE_COMMAND} --install ${WORK}/build --component ${component})
endforeach()

# What these two components install, and nothing else.
orvex_installed_files(all ${prefix} ${prefix}/${ORVEX_DEFAULT_LIBRARY_SUBDIR}/)
set(expected ${prefix}/bin/iconbake ${prefix}/bin/icondump ${prefix}/share/man/man1/iconbake.1.gz
    ${prefix}/share/man/man1/icondump.1.gz ${prefix}/${ORVEX_DEFAULT_LIBRARY_SUBDIR}/system.map)
foreach(f ${expected})
  if(NOT f IN_LIST all)
    message(FATAL_ERROR "${f} is not in installed_files.txt")
  endif()
endforeach()
file(GLOB_RECURSE found LIST_DIRECTORIES false ${prefix}/*)
list(SORT found)
list(SORT expected)
orvex_expect_same_files("install under the prefix ${prefix}" expected found)

set(empty ${WORK}/elsewhere)
file(MAKE_DIRECTORY ${empty})
run_in("installed iconbake without -map" ${empty} ${PICTURE} ${WORK}/installed.info
       ${prefix}/bin/iconbake)
run_in("iconbake -map" ${empty} ${PICTURE} ${WORK}/reference.info ${ICONBAKE} -map ${MAP})
expect_same("installed iconbake's colour map" ${WORK}/installed.info ${WORK}/reference.info)

run_in("installed icondump without -map" ${empty} /dev/null ${WORK}/installed.ppm
       ${prefix}/bin/icondump -image 1 ${WORK}/reference.info)
run_in("icondump -map" ${empty} /dev/null ${WORK}/reference.ppm
       ${ICONDUMP} -image 1 -map ${MAP} ${WORK}/reference.info)
expect_same("installed icondump's colour map" ${WORK}/installed.ppm ${WORK}/reference.ppm)

# Without the installed map the same run fails: the map above came from this prefix.
file(REMOVE ${prefix}/${ORVEX_DEFAULT_LIBRARY_SUBDIR}/system.map)
execute_process(COMMAND ${prefix}/bin/iconbake WORKING_DIRECTORY ${empty} INPUT_FILE ${PICTURE}
                OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 1 OR NOT err STREQUAL "system.map: No such file or directory\n")
  message(FATAL_ERROR "installed iconbake without its map: status ${status}, ${err}")
endif()
file(REMOVE_RECURSE ${WORK})
