#!/usr/bin/env bash
# The Windows stage of ./test: when the Windows toolchain is built for this
# checkout, the windows workflow (configure, build, the suites under Wine, the
# zip and the installer), then corbelle-cli.exe against the dev build's
# corbelle-cli on the documented examples. Without the toolchain it says so
# and how to build it, and succeeds.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! toolchain="$(scripts/windows-toolchain.sh --print)"; then
  echo "Windows stage skipped: no Windows toolchain is built for this checkout."
  echo "  Build it once (about half an hour) with: scripts/windows-toolchain.sh --sources DIR"
  echo "  (DIR holding OpenCC-ver.1.1.6.tar.xz), then run ./test again; see docs/windows.md."
  exit 0
fi
echo "Windows toolchain: $toolchain"
# Warnings are not errors here: the Linux builds hold the sources to that,
# and GCC's optimised cross build reports maybe-uninitialized values the dev
# build does not (through std::optional, for one).
cmake --preset windows -DCORBELLE_WERROR=OFF
cmake --build --preset windows -j "${CORBELLE_WINDOWS_JOBS:-$(nproc)}"
status=0
ctest --preset windows -j "${CORBELLE_WINDOWS_JOBS:-$(nproc)}" || status=1
(cd build/windows && cpack --config CPackWindowsConfig.cmake) || status=1
scripts/windows-compare-cli.sh build/dev/bin build/windows/bin "$toolchain/bin/corbelle-wine" || status=1
exit "$status"
