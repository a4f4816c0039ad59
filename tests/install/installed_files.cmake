# orvex_installed_files(OUT PREFIX LIBRARY) : the absolute paths of installed_files.txt for an
# install prefix and a window manager's directory (ending in "/"), sorted; without the Debian
# package's own lines.
function(orvex_installed_files out prefix library)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/installed_files.txt lines REGEX "^[^#]")
  set(files)
  foreach(line ${lines})
    if(line MATCHES "^{debian}")
      continue()
    endif()
    string(REPLACE "{prefix}" "${prefix}" line "${line}")
    string(REPLACE "{library}" "${library}" line "${line}")
    list(APPEND files "${line}")
  endforeach()
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# orvex_files_under(OUT ROOT) : every file below ROOT as an absolute path inside it ("/usr/..."),
# sorted.
function(orvex_files_under out root)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  set(files)
  foreach(f ${found})
    list(APPEND files "/${f}")
  endforeach()
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# orvex_expect_same_files(WHAT EXPECTED_VAR FOUND_VAR) : fails naming every file missing and
# every file that should not be there.
function(orvex_expect_same_files what expected_var found_var)
  set(missing ${${expected_var}})
  set(extra ${${found_var}})
  if(${found_var})
    list(REMOVE_ITEM missing ${${found_var}})
  endif()
  if(${expected_var})
    list(REMOVE_ITEM extra ${${expected_var}})
  endif()
  if(missing OR extra)
    list(JOIN missing "\n  " missing_text)
    list(JOIN extra "\n  " extra_text)
    message(FATAL_ERROR "${what}:\nmissing:\n  ${missing_text}\nnot expected:\n  ${extra_text}")
  endif()
endfunction()

# Where the window manager's directory lies under the prefix when the build sets none: lib/,
# never the multiarch library directory.
set(ORVEX_DEFAULT_LIBRARY_SUBDIR lib/X11/orvex)
