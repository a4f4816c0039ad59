#!/usr/bin/env bash
# build.sh [plain|asan|libcxx|portable|demo] : configures and builds one build tree.
#   plain: g++, build/        asan: clang with ASan, UBSan and the libFuzzer targets, build-asan/
#   libcxx: clang with libc++, the toolchain FreeBSD ships: the programs only, build-libcxx/
#   portable: g++ without the colour search's x86 vector paths, as other processors build it,
#     with the tests, build-portable/
#   demo: the plain tree, but only the programs and icons that scripts/demo.sh runs
#   ORVEX_WERROR=ON in the environment turns warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-plain}
jobs=$(nproc)
case "$kind" in
  plain | demo)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_BUILD_BENCH=ON \
      -DORVEX_WERROR="${ORVEX_WERROR:-OFF}" >/dev/null
    if [ "$kind" = demo ]; then
      cmake --build build -j "$jobs" --target demo_programs
    else
      cmake --build build -j "$jobs"
    fi
    ;;
  asan)
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_COMPILER=clang++ -DORVEX_SANITIZE=ON -DORVEX_FUZZ=ON \
      -DORVEX_WERROR="${ORVEX_WERROR:-OFF}" >/dev/null
    cmake --build build-asan -j "$jobs"
    ;;
  libcxx)
    # Built and linked, not tested: GoogleTest here is built for libstdc++.
    cmake -S . -B build-libcxx -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ \
      -DORVEX_BUILD_TESTS=OFF -DORVEX_BUILD_BENCH=OFF \
      -DORVEX_WERROR="${ORVEX_WERROR:-OFF}" >/dev/null
    cmake --build build-libcxx -j "$jobs"
    ;;
  portable)
    cmake -S . -B build-portable -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_X86_SIMD=OFF \
      -DORVEX_WERROR="${ORVEX_WERROR:-OFF}" >/dev/null
    cmake --build build-portable -j "$jobs"
    ;;
  *) echo "usage: build.sh [plain|asan|libcxx|portable|demo]" >&2; exit 2 ;;
esac
