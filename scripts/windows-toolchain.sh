#!/usr/bin/env bash
# Builds, once, what the Windows build of Corbelle needs and Debian has no
# mingw build of: ICU, OpenCC, qtbase (Core, Gui, Widgets, Test and the
# Windows platform plugin), GoogleTest, and a CMake toolchain file naming
# them. Everything goes into a cache folder outside the checkout whose name
# changes when this script or a source version changes; parts already built
# there are skipped.
#
#   scripts/windows-toolchain.sh [--sources DIR] [--cache DIR] [-j N]
#   scripts/windows-toolchain.sh --print     # the finished toolchain folder, or status 1
#
# --sources DIR  a folder holding OpenCC-ver.1.1.6.tar.xz (Debian's opencc
#                source cannot be fetched on every machine)
# --cache DIR    the cache root (default: $CORBELLE_WINDOWS_CACHE, else
#                ${XDG_CACHE_HOME:-~/.cache}/corbelle-windows)
# -j N           parallel jobs (default: the number of CPUs)
#
# ICU and qtbase come from Debian's source packages: a deb-src entry copied
# from the machine's own deb entries is added for the download and removed
# afterwards. GoogleTest is built from Debian's googletest package
# (/usr/src/googletest), nlohmann-json is copied from nlohmann-json3-dev.
set -euo pipefail

script_path="$(readlink -f "${BASH_SOURCE[0]}")"
opencc_tarball=OpenCC-ver.1.1.6.tar.xz
opencc_sha256=b0a93108179b153ae82e088b41b3d75b17434644eb2e216a4dd72271e7e35f17
triplet=x86_64-w64-mingw32
gcc_runtime=/usr/lib/gcc/$triplet/12-posix
mingw_runtime=/usr/$triplet/lib

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev wine wine64 nsis
  dpkg-dev cmake ninja-build make python3 perl xz-utils
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  libicu-dev googletest nlohmann-json3-dev
)

sources=""
cache_root="${CORBELLE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corbelle-windows}"
jobs="$(nproc)"
print_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --sources) sources="$(readlink -f "$2")"; shift 2 ;;
    --cache) cache_root="$2"; shift 2 ;;
    -j) jobs="$2"; shift 2 ;;
    -j*) jobs="${1#-j}"; shift ;;
    --print) print_only=1; shift ;;
    -h|--help) sed -n '2,21p' "$script_path" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "windows-toolchain.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done

candidate() {
  apt-cache policy "$1" 2>/dev/null | awk '/Candidate:/ { print $2 }'
}

# The cache key: this script and the Debian versions of every source used.
cache_key() {
  {
    cat "$script_path"
    local p
    for p in libicu-dev qt6-base-dev googletest nlohmann-json3-dev g++-mingw-w64-x86-64-posix; do
      echo "$p $(candidate "$p")"
    done
  } | sha256sum | cut -c1-16
}

dir="$cache_root/$(cache_key)"
if [ "$print_only" = 1 ]; then
  if [ -f "$dir/stamps/all" ]; then
    echo "$dir"
    exit 0
  fi
  exit 1
fi

prefix="$dir/prefix"
work="$dir/work"
mkdir -p "$dir/stamps" "$dir/bin" "$prefix" "$work"
exec > >(tee -a "$dir/build.log") 2>&1
echo "Windows toolchain in $dir (jobs: $jobs)"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Downloads Debian source packages with a deb-src entry made from the
# machine's own deb entries, present only for this call.
fetch_debian_sources() {
  local list=/etc/apt/sources.list.d/corbelle-windows-src.sources
  local f
  {
    for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list /etc/apt/sources.list; do
      [ -f "$f" ] || continue
      case "$f" in *.sources)
        awk 'BEGIN { RS = ""; ORS = "\n\n" } /(^|\n)Types:[^\n]*deb([ \n]|$)/ {
               sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" ;;
      *)
        sed -n 's/^[[:space:]]*deb[[:space:]]\+\(.*\)$/\1/p' "$f" | while read -r line; do
          set -- $line
          opts=""
          case "$1" in \[*) opts="$1"; shift ;; esac
          uri="$1"; suite="$2"; shift 2
          printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n' "$uri" "$suite" "$*"
          case "$opts" in *signed-by=*) s="${opts#*signed-by=}"; printf 'Signed-By: %s\n' "${s%%[] ]*}" ;; esac
          echo
        done ;;
      esac
    done
  } > "$work/deb-src.sources"
  as_root cp "$work/deb-src.sources" "$list"
  src_list="$list"
  as_root apt-get update -q
  (cd "$work" && apt-get source --download-only "$@")
  drop_src_list
}

src_list=""
drop_src_list() {
  [ -n "$src_list" ] || return 0
  as_root rm -f "$src_list"
  src_list=""
  as_root apt-get update -q >/dev/null 2>&1 || true
}
trap drop_src_list EXIT

timed() {
  local name="$1"; shift
  if [ -f "$dir/stamps/$name" ]; then
    echo "== $name: cached ($(cat "$dir/stamps/$name"))"
    return 0
  fi
  echo "== $name"
  local start=$SECONDS
  "$@"
  local took=$((SECONDS - start))
  printf '%dm%02ds\n' $((took / 60)) $((took % 60)) > "$dir/stamps/$name"
  echo "== $name: built in $(cat "$dir/stamps/$name")"
}

win_path() {
  echo "Z:$1" | tr / '\\'
}

write_toolchain() {
  cat > "$dir/bin/corbelle-wine" <<EOF
#!/bin/sh
# Runs a Windows program of this toolchain under Wine with its DLLs found.
export WINEPREFIX="\${CORBELLE_WINEPREFIX:-$dir/wine}"
export WINEDEBUG="\${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="\${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEPATH="$(win_path "$gcc_runtime");$(win_path "$mingw_runtime");$(win_path "$prefix/bin")\${WINEPATH:+;\$WINEPATH}"
export QT_PLUGIN_PATH="\${QT_PLUGIN_PATH:-$(win_path "$prefix/plugins")}"
exec wine "\$@"
EOF
  chmod +x "$dir/bin/corbelle-wine"
  cat > "$dir/toolchain.cmake" <<EOF
# Written by scripts/windows-toolchain.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triplet-gcc-posix)
set(CMAKE_CXX_COMPILER $triplet-g++-posix)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triplet $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR $dir/bin/corbelle-wine)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
set(ENV{PKG_CONFIG_LIBDIR} $prefix/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(CORBELLE_WINDOWS_PREFIX $prefix)
set(CORBELLE_WINDOWS_RUNTIME_DIRS $gcc_runtime $mingw_runtime $prefix/bin)
EOF
}

build_icu() {
  local src
  src="$(find "$work" -maxdepth 1 -type d -name 'icu-*' | head -1)"
  if [ -z "$src" ]; then
    fetch_debian_sources icu
    (cd "$work" && dpkg-source -x icu_*.dsc)
    src="$(find "$work" -maxdepth 1 -type d -name 'icu-*' | head -1)"
  fi
  rm -rf "$work/icu-native" "$work/icu-win"
  mkdir -p "$work/icu-native" "$work/icu-win"
  (cd "$work/icu-native" && "$src/source/configure" --disable-tests --disable-samples --disable-extras \
    && make -j "$jobs")
  (cd "$work/icu-win" && CC=$triplet-gcc-posix CXX=$triplet-g++-posix \
    "$src/source/configure" --host=$triplet --with-cross-build="$work/icu-native" --prefix="$prefix" \
    --enable-shared --disable-static --disable-tests --disable-samples --disable-extras --disable-tools \
    && make -j "$jobs" && make install)
  rm -rf "$work/icu-native" "$work/icu-win"
}

init_wine() {
  "$dir/bin/corbelle-wine" wineboot -i >/dev/null 2>&1 || true
}

build_opencc() {
  [ -n "$sources" ] && [ -f "$sources/$opencc_tarball" ] || {
    echo "OpenCC's source is needed: pass --sources DIR, a folder holding $opencc_tarball" >&2
    return 1
  }
  echo "$opencc_sha256  $sources/$opencc_tarball" | sha256sum -c --quiet
  rm -rf "$work/opencc-src" "$work/opencc-build"
  mkdir -p "$work/opencc-src"
  tar -xJf "$sources/$opencc_tarball" -C "$work/opencc-src" --strip-components=1
  cmake -S "$work/opencc-src" -B "$work/opencc-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$dir/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DENABLE_GTEST=OFF -DENABLE_BENCHMARK=OFF \
    -DBUILD_DOCUMENTATION=OFF -DBUILD_PYTHON=OFF
  cmake --build "$work/opencc-build" -j "$jobs"
  cmake --install "$work/opencc-build"
  cp "$work/opencc-src/LICENSE" "$prefix/share/opencc/LICENSE" 2>/dev/null || true
  rm -rf "$work/opencc-src" "$work/opencc-build"
}

build_qt() {
  local src
  src="$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -1)"
  if [ -z "$src" ]; then
    fetch_debian_sources qt6-base
    (cd "$work" && dpkg-source -x qt6-base_*.dsc)
    src="$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -1)"
  fi
  rm -rf "$work/qt-build"
  cmake -S "$src" -B "$work/qt-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$dir/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF -DFEATURE_opengl=ON \
    -DINPUT_openssl=no -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  cmake --build "$work/qt-build" -j "$jobs"
  cmake --install "$work/qt-build"
  mkdir -p "$prefix/share/licenses/qtbase"
  cp "$src"/LICENSES/* "$prefix/share/licenses/qtbase/" 2>/dev/null || true
  cp "$src/debian/copyright" "$prefix/share/licenses/qtbase/copyright" 2>/dev/null || true
  rm -rf "$work/qt-build" "$src"
}

build_gtest() {
  rm -rf "$work/gtest-build"
  cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$dir/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=ON -DBUILD_SHARED_LIBS=OFF
  cmake --build "$work/gtest-build" -j "$jobs"
  cmake --install "$work/gtest-build"
  rm -rf "$work/gtest-build"
}

copy_json() {
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
}

licences() {
  local l="$prefix/share/licenses"
  mkdir -p "$l/icu" "$l/mingw-w64" "$l/gcc"
  cp "$prefix/share/icu/"*/LICENSE "$l/icu/" 2>/dev/null || cp /usr/share/doc/libicu-dev/copyright "$l/icu/copyright"
  cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$l/mingw-w64/copyright"
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$l/gcc/copyright" 2>/dev/null \
    || cp /usr/share/doc/gcc-mingw-w64-x86-64-posix/copyright "$l/gcc/copyright"
}

total_start=$SECONDS
timed packages install_packages
write_toolchain
timed wine init_wine
timed icu build_icu
timed opencc build_opencc
timed qtbase build_qt
timed googletest build_gtest
timed json copy_json
timed licences licences
took=$((SECONDS - total_start))
rm -rf "$work"
date -u +%FT%TZ > "$dir/stamps/all"
echo "Windows toolchain ready in $dir ($((took / 60))m$(printf %02d $((took % 60)))s this run)"
echo "Configure with: cmake --workflow --preset windows"
