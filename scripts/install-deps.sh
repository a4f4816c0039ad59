#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the demo and the benchmarks need.
# Needs root (or sudo); installs nothing when everything is present already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config g++ clang libclang-rt-14-dev clang-format-14
  libgtest-dev libgmock-dev libbenchmark-dev libx11-dev libx11-xcb-dev libxcb1-dev
  xvfb xauth xfonts-base xfonts-75dpi xfonts-100dpi x11-utils x11-apps
  netpbm imagemagick pngquant time dpkg-dev lintian valgrind libc++-14-dev libc++abi-14-dev
  libglib2.0-dev libgdk-pixbuf-2.0-dev libpng-dev zlib1g-dev librsvg2-common hicolor-icon-theme adwaita-icon-theme xterm
  gtk-update-icon-cache papirus-icon-theme libgtk-3-dev
  shared-mime-info python3 git
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "install-deps: these packages are missing and installing them needs root or sudo: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
