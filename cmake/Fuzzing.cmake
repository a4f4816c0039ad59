# The fuzz tree is built as fuzzing services build: -O1 with frame pointers and line tables, fast
# enough for thousands of inputs a second while the sanitizers' reports still name file and line.
# It keeps its build type's assertions (the tree is Debug).
if(ORVEX_FUZZ)
  add_compile_options(-O1 -fno-omit-frame-pointer -gline-tables-only)
endif()

# add_fuzzer(NAME SOURCES... LIBS ...)
# With ORVEX_FUZZ (clang) the target is a libFuzzer binary. In every test build a replay
# executable links the same entry point and runs the seed corpus and the saved crashers as a
# CTest test, so known inputs are checked on each build. CORPUS (one or more folders) is required.
function(add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;CORPUS" ${ARGN})
  if(NOT F_CORPUS)
    message(FATAL_ERROR "add_fuzzer(${name}): a seed corpus (CORPUS) is required")
  endif()
  if(ORVEX_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    # libFuzzer is guided by coverage, so the code under test needs the instrumentation too,
    # not only the entry point.
    foreach(lib ${F_LIBS})
      if(TARGET ${lib})
        get_target_property(kind ${lib} TYPE)
        if(kind MATCHES "STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY")
          target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
        endif()
      endif()
    endforeach()
  endif()
  if(ORVEX_BUILD_TESTS)
    add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    # The corpus folders must exist and hold inputs (the replay fails otherwise); the crashers
    # folder appears with the first saved crasher.
    add_test(NAME ${name}_replay
             COMMAND ${name}_replay --optional ${CMAKE_CURRENT_SOURCE_DIR}/crashers/${name}
                     ${F_CORPUS})
    set_tests_properties(${name}_replay PROPERTIES LABELS fuzz-replay TIMEOUT 300)
  endif()
endfunction()
