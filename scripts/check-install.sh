#!/usr/bin/env bash
# Installs a build into a staging folder and checks what a user's system would
# get: the files, the desktop entry and AppStream data, the shell completion,
# both installed programs finding the installed layout, and the .deb built
# from the same rules, checked with lintian. Installs nothing on this machine.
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
completion_cases=(
  "|types fields records show get set assign append delete save diff export import lint"
  "--js|--json"
  "--layout x.ini --pair a b s|show set save"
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

# The programs alone, as a packager configures them: nothing looks for
# GoogleTest, Qt Test or Google Benchmark (looking for one fails here), and
# nothing links ICU's i18n library.
programs=$work/programs
if cmake -S . -B "$programs" -G Ninja -DCORBELLE_TESTS=OFF -DCORBELLE_BENCH=OFF -DCORBELLE_GUI=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  >"$work/programs.log" 2>&1; then
  ! grep -E 'ICU_I18N|GTEST|Qt6Test_DIR' "$programs/CMakeCache.txt" || fail "the programs alone look for more than they use"
  ! grep -E 'icui18n|gtest|Qt6Test' "$programs/build.ninja" || fail "the programs alone link more than they use"
else
  cat "$work/programs.log"
  fail "configuring the programs without the suites and benchmarks"
fi

# The .deb, from the same install rules.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/deb/corbelle_*.deb 2>/dev/null | head -n 1)
if [ -n "$deb" ]; then
  depends=$(dpkg-deb -f "$deb" Depends)
  for p in fonts-wqy-microhei qt6-translations-l10n libqt6widgets6 libicu72 libopencc1.1; do
    [[ ", $depends," == *", $p "* || ", $depends," == *", $p,"* ]] || fail "the .deb does not depend on $p: $depends"
  done
  dpkg-deb -c "$deb" >"$work/contents.txt"
  grep -q ' ./usr/share/corbelle/setting.ini$' "$work/contents.txt" || fail "the .deb lacks the layout"
  lintian_status=0
  lintian --tag-display-limit 0 --fail-on error "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
  grep -v 'root privileges' "$work/lintian.log" || true
  [ "$lintian_status" -eq 0 ] || fail "lintian reports errors on $(basename "$deb")"
else
  fail "cpack built no .deb"
fi

if [ "$failures" -ne 0 ]; then
  echo "install check: $failures failed" >&2
  exit 1
fi
echo "install check: passed"
