# The programs started once per picture (iconfrom, the picture decoder) spend much of their life
# in the dynamic loader: libstdc++ alone costs more than the rest of our own start-up, through
# its symbol lookups and relocations. They link it (and libgcc) statically where the toolchain
# can, which GCC's runtime library exception allows. Sanitized trees keep the shared runtime, and
# libc++ (FreeBSD's toolchain) is left as it is.
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
option(ORVEX_STATIC_CXX_RUNTIME "Link libstdc++ statically into the per-picture programs" ON)
set(orvex_static_runtime OFF)
if(ORVEX_STATIC_CXX_RUNTIME AND NOT ORVEX_SANITIZE)
  check_cxx_source_compiles("#include <version>
#ifndef __GLIBCXX__
#error not libstdc++
#endif
int main() {}" ORVEX_HAS_LIBSTDCXX)
  if(ORVEX_HAS_LIBSTDCXX)
    check_linker_flag(CXX "-static-libstdc++;-static-libgcc" ORVEX_LINKS_STATIC_LIBSTDCXX)
    set(orvex_static_runtime ${ORVEX_LINKS_STATIC_LIBSTDCXX})
  endif()
endif()

function(orvex_static_cxx_runtime target)
  if(orvex_static_runtime)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
