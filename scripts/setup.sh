#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), then configures
# and builds the given presets. Sourced by ./run and ./test.
set -euo pipefail

corbelle_packages=(
  cmake ninja-build g++ pkg-config clang-format-14 clang-14
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libopencc-dev nlohmann-json3-dev
  qt6-base-dev qt6-translations-l10n
  fonts-wqy-microhei
  xvfb xauth imagemagick
  desktop-file-utils appstream lintian dpkg-dev debhelper file
  strace python3 time
  zsh fish
)

corbelle_install_missing() {
  local missing=()
  local p
  for p in "${corbelle_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

corbelle_build() {
  local extra=()
  if [ "${CI:-}" = "true" ]; then
    extra=(-DCORBELLE_WERROR=ON)
  fi
  local preset
  for preset in "$@"; do
    cmake --preset "$preset" "${extra[@]}"
    cmake --build --preset "$preset"
  done
}
