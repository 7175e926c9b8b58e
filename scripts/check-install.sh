#!/usr/bin/env bash
# Installs a build into a staging folder and checks what a user's system would
# get: the files, the desktop entry and AppStream data, the shell completion,
# both installed programs finding the installed layout; that the programs
# configure alone, without the suites; and the Debian package, built twice from
# this tree: the same bytes both times, the install rules' files, hardened
# programs, and lintian on the source and binary packages. Installs nothing on
# this machine.
#
#   scripts/check-install.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: check-install.sh BUILD_DIR}" && pwd)
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
usr=$stage/usr
id=io.github.corbelle.Corbelle
for f in bin/Corbelle bin/corbelle-cli \
  share/corbelle/setting.ini share/corbelle/examples/R1.GRP share/corbelle/examples/R1.IDX \
  share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$id.svg \
  share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/$id.png \
  share/man/man1/Corbelle.1.gz share/man/man1/corbelle-cli.1.gz \
  share/bash-completion/completions/corbelle-cli \
  share/zsh/vendor-completions/_corbelle-cli share/fish/vendor_completions.d/corbelle-cli.fish \
  share/doc/corbelle/copyright share/doc/corbelle/changelog.gz; do
  [ -f "$usr/$f" ] || fail "not installed: /usr/$f"
done
desktop-file-validate "$usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "appstreamcli validate"; }

# The completion runs the installed corbelle-cli for its candidates: commands,
# options, choices and the installed layout's type numbers.
mkdir -p "$work/home" "$work/config"
# The commands, in the order --help lists them.
commands=$(env -i "HOME=$work/home" "XDG_CONFIG_HOME=$work/config" "$usr/bin/corbelle-cli" --help |
  awk '/^commands:/ {on = 1; next} /^$/ {on = 0} on && /^  [a-z]/ {print $1}' | tr '\n' ' ')
commands=${commands% }
[ -n "$commands" ] || fail "corbelle-cli --help lists no commands"
s_commands=$(printf '%s\n' $commands | grep '^s' | tr '\n' ' ')
completion_cases=(
  "|$commands"
  "--js|--json"
  "--layout x.ini --pair a b s|${s_commands% }"
  "--encoding |utf-8 gbk"
  "show |0 1 2 3 4 5 6"
  "types |"
)
for c in "${completion_cases[@]}"; do
  line=${c%%|*}
  want=${c#*|}
  got=$(env -i "PATH=$usr/bin:/usr/bin:/bin" "HOME=$work/home" "XDG_CONFIG_HOME=$work/config" bash -c '
    . "$1"
    read -ra COMP_WORDS <<<"corbelle-cli $2"
    [[ $2 == "" || $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _corbelle_cli
    echo "${COMPREPLY[*]}"' _ "$usr/share/bash-completion/completions/corbelle-cli" "$line")
  [ "$got" = "$want" ] || fail "completion of 'corbelle-cli $line': got '$got', want '$want'"
done

# Both programs, with nothing beside them and an empty configuration folder,
# find the installed layout.
run_env=(env -i "PATH=/usr/bin:/bin" "HOME=$work/home" "XDG_CONFIG_HOME=$work/config"
  "XDG_RUNTIME_DIR=$work/runtime" QT_QPA_PLATFORM=offscreen)
mkdir -p "$work/home" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
examples=$usr/share/corbelle/examples
types=$("${run_env[@]}" "$usr/bin/corbelle-cli" types) || fail "installed corbelle-cli types"
[ "$(printf '%s\n' "$types" | wc -l)" -eq 7 ] || fail "installed layout: $types"
"${run_env[@]}" "$usr/bin/corbelle-cli" --pair "$examples/R1.GRP" "$examples/R1.IDX" \
  records 1 >/dev/null || fail "installed corbelle-cli on the example pair"
"${run_env[@]}" timeout 60 "$usr/bin/Corbelle" --open "$examples/R1.GRP" "$examples/R1.IDX" \
  --type 1 --screenshot "$work/shot.png" 2>"$work/editor.log" ||
  { cat "$work/editor.log"; fail "installed Corbelle on the example pair"; }
[ -s "$work/shot.png" ] || fail "installed Corbelle saved no screenshot"
# One file, as a file manager passes it: the index file is found beside it.
"${run_env[@]}" timeout 60 "$usr/bin/Corbelle" "$examples/R1.GRP" --screenshot "$work/one.png" \
  2>"$work/editor.log" || { cat "$work/editor.log"; fail "installed Corbelle given one file"; }

# A layout in the user's configuration folder comes before the installed one.
mkdir -p "$work/config/corbelle"
printf '[R_Modify]\r\nTypeNumber=1\r\nTypeName0=OneType\r\nTypeDataItem0=1\r\ndata(0,0)=1 1 2 0 0 -1 a b\r\n' \
  >"$work/config/corbelle/setting.ini"
types=$("${run_env[@]}" "$usr/bin/corbelle-cli" types 2>&1) || true
[ "$types" = "0	OneType	2	1" ] || fail "the user's layout is not used first: $types"

# The programs alone, as a packager configures them, with the release preset:
# nothing looks for GoogleTest, Qt Test or Google Benchmark (looking for one
# fails here), nothing links them, and Debian's hardening flags are on every
# compile and link.
programs=$work/programs
if cmake --preset release -B "$programs" -DCORBELLE_TESTS=OFF -DCORBELLE_BENCH=OFF -DCORBELLE_GUI=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  >"$work/programs.log" 2>&1; then
  ! grep -E 'GTEST|Qt6Test_DIR' "$programs/CMakeCache.txt" || fail "the programs alone look for more than they use"
  ! grep -E 'gtest|Qt6Test' "$programs/build.ninja" || fail "the programs alone link more than they use"
  for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wl,-z,relro -Wl,-z,now; do
    grep -qF -- "$flag" "$programs/build.ninja" || fail "the release preset builds without $flag"
  done
else
  cat "$work/programs.log"
  fail "configuring the programs without the suites and benchmarks"
fi

# The package, built twice from this tree as a distribution builds it
# (scripts/build-deb.sh: dpkg-buildpackage with Debian's build flags, the
# suites left out as they ran above), at the same time, in folders of their own.
half=$((($(nproc) + 1) / 2))
pids=()
for n in 1 2; do
  DEB_BUILD_OPTIONS="nocheck parallel=$half" scripts/build-deb.sh "$work/deb$n" -us -uc -Pnocheck \
    >/dev/null 2>&1 &
  pids+=($!)
done
built=0
for n in 1 2; do
  if wait "${pids[n - 1]}"; then
    built=$((built + 1))
  else
    tail -n 40 "$work/deb$n/build.log" 2>/dev/null
    fail "package build $n"
  fi
done
deb=$work/deb1/corbelle_$(dpkg-parsechangelog -SVersion)_$(dpkg-architecture -qDEB_HOST_ARCH).deb
if [ "$built" -eq 2 ] && [ -f "$deb" ]; then
  # Byte for byte the same: the binary package, its debug symbols, the source.
  for f in "$work"/deb1/*.deb "$work"/deb1/*.dsc "$work"/deb1/*.tar.xz; do
    name=$(basename "$f")
    sha=$(sha256sum <"$f" | cut -d' ' -f1)
    other=$(sha256sum <"$work/deb2/$name" 2>/dev/null | cut -d' ' -f1) || true
    echo "$sha  $name"
    [ "$sha" = "$other" ] || fail "two builds of one tree differ in $name: $sha and ${other:-nothing}"
  done
  # Built with Debian's flags (and, in CI, warnings as errors): not one warning.
  warnings=$(grep -ciw 'warning' "$work/deb1/build.log") || true
  [ "$warnings" -eq 0 ] || { grep -iw -A 4 'warning' "$work/deb1/build.log" | head -n 40; fail "the package build gave $warnings warnings"; }

  depends=$(dpkg-deb -f "$deb" Depends)
  for p in fonts-wqy-microhei qt6-translations-l10n libqt6widgets6 libicu72 libopencc1.1; do
    [[ ", $depends," == *", $p "* || ", $depends," == *", $p,"* ]] || fail "the .deb does not depend on $p: $depends"
  done
  # The package holds what the install rules install, nothing more or less.
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}' | sort >"$work/deb-files.txt"
  (cd "$stage" && find . ! -type d | sed 's/^\.//' | sort) >"$work/stage-files.txt"
  diff "$work/stage-files.txt" "$work/deb-files.txt" || fail "the .deb and the install rules install different files"

  # The shipped programs: hardened, linking only what they use, and working.
  pkg=$work/pkg
  dpkg-deb -x "$deb" "$pkg"
  for b in Corbelle corbelle-cli; do
    exe=$pkg/usr/bin/$b
    readelf -dW "$exe" | grep -q 'FLAGS.*BIND_NOW' || fail "$b: no BIND_NOW"
    readelf -lW "$exe" | grep -q GNU_RELRO || fail "$b: no RELRO"
    readelf -hW "$exe" | grep -q 'Type:.*DYN' || fail "$b: not position-independent"
    ! readelf -SW "$exe" | grep -q '\.comment' || fail "$b: still has a .comment section"
    symbols=$(readelf --dyn-syms -W "$exe")
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$b: no stack protector"
    grep -qE ' __[a-z_]+_chk(@|$)' <<<"$symbols" || fail "$b: no fortified calls"
    unused=$(ldd -u -r "$exe" 2>&1 | grep -v '^Unused direct dependencies:$' | sed '/^\s*$/d') || true
    [ -z "$unused" ] || fail "$b links libraries it does not use: $unused"
  done
  rm -rf "$work/config/corbelle" # the layout beside the programs, not the user's above
  types=$("${run_env[@]}" "$pkg/usr/bin/corbelle-cli" types) || fail "packaged corbelle-cli types"
  [ "$(printf '%s\n' "$types" | wc -l)" -eq 7 ] || fail "packaged corbelle-cli found no layout: $types"
  "${run_env[@]}" timeout 60 "$pkg/usr/bin/Corbelle" --open "$pkg/usr/share/corbelle/examples/R1.GRP" \
    "$pkg/usr/share/corbelle/examples/R1.IDX" --screenshot "$work/pkg.png" 2>"$work/editor.log" ||
    { cat "$work/editor.log"; fail "packaged Corbelle on the example pair"; }

  # lintian on the source and the binary packages: no error, warning, note or
  # pedantic remark (experimental tags are shown only).
  lintian -I -E --pedantic --tag-display-limit 0 "$work"/deb1/*.changes 2>&1 |
    grep -v 'root privileges' >"$work/lintian.log" || true
  cat "$work/lintian.log"
  ! grep -qE '^[EWIP]: ' "$work/lintian.log" || fail "lintian reports on the packages"
fi

if [ "$failures" -ne 0 ]; then
  echo "install check: $failures failed" >&2
  exit 1
fi
echo "install check: passed"
