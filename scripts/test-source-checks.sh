#!/usr/bin/env bash
# Runs check-format.sh and check-includes.py on small trees of their own: a
# tree that keeps the rules passes, and each planted fault fails the check
# that looks for it, naming the file.
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A tree that keeps both rules, with what the rules allow: core with ICU and a
# commented-out Qt include, the front ends with Qt and core, tests with all.
base=$work/base
mkdir -p "$base"/{core,cli,forms,tests/forms}
cp "$scripts/../.clang-format" "$base/"
cat >"$base/core/Text.h" <<'EOF'
#pragma once
#include <unicode/ucnv.h>

#include <string>

/* #include <QString> is what forms/ uses. */
// #include "forms/Main.h"
#include "Other.h"
#include "core/Other.h"

int Width(const std::string& text);
EOF
printf '#pragma once\nint Other();\n' >"$base/core/Other.h"
printf '#include <string>\n\n#include "core/Text.h"\n' >"$base/cli/Cli.cpp"
printf '#include <QString>\n#include <QtCore/QObject>\n\n#include "core/Text.h"\n' \
  >"$base/forms/Main.cpp"
printf '#include "cli/Cli.h"\n#include "core/Text.h"\n#include "forms/Main.h"\n\n%s\n' \
  '#include "MainTest.moc"' >"$base/tests/forms/MainTest.cpp"

"$scripts/check-format.sh" "$base" >/dev/null || fail "check-format refuses a well-formed tree"
"$scripts/check-includes.py" "$base" >/dev/null || fail "check-includes refuses a tree keeping the rule"

# A copy of the base tree with one line added to one file.
plant() {
  tree=$work/tree
  rm -rf "$tree"
  cp -r "$base" "$tree"
  printf '%s\n' "$2" >>"$tree/$1"
}

# must_fail CHECK FILE LINE: CHECK fails with status 1 and names FILE.
must_fail() {
  local out status=0
  out=$("$scripts/$1" "$tree" 2>&1) || status=$?
  [ "$status" -eq 1 ] || fail "$1 passed '$3' in $2 (status $status)"
  [[ $out == *"$2"* ]] || fail "$1 did not name $2 for '$3': $out"
}

# Misformatted files; the include rule still holds in them.
for c in 'core/Other.h|int  Spaced( int a ) ;' 'forms/Main.cpp|int f(){return 1;}' \
  'tests/forms/MainTest.cpp|int   x;'; do
  plant "${c%%|*}" "${c#*|}"
  must_fail check-format.sh "${c%%|*}" "${c#*|}"
  "$scripts/check-includes.py" "$tree" >/dev/null || fail "check-includes refuses '${c#*|}'"
done

# Includes across the rule, each alone in a file of its own.
for c in 'core|#include <QString>' 'core|#include <QtCore/QString>' 'core|#include <qglobal.h>' \
  'core|#include "forms/Main.h"' 'core|#include "../cli/Cli.h"' 'core|#include <cli/Cli.h>' \
  'core|#include "tests/support/TestSupport.h"' 'cli|#include "forms/Main.h"' \
  'cli|#  include "../forms/Main.h"' 'forms|#include "cli/Cli.h"' \
  'forms|#include "bench/LargeData.h"'; do
  plant "${c%%|*}/Planted.h" "${c#*|}"
  must_fail check-includes.py "${c%%|*}/Planted.h" "${c#*|}"
done

if [ "$failures" -ne 0 ]; then
  echo "source checks: $failures failed" >&2
  exit 1
fi
echo "source checks: passed"
