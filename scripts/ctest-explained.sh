#!/usr/bin/env bash
# Runs CTest on a build folder; when tests fail, it ends with each failed
# test's name and the lines of its output that say why (assertions, crashes,
# the wine runner's exit line), so that the end of a long log, which is often
# all that is kept, shows the cause and not only the names.
# usage: ctest-explained.sh <build dir> [ctest options...]
set -uo pipefail
dir=$1
shift
failed="$dir/Testing/Temporary/LastTestsFailed.log"
log="$dir/Testing/Temporary/LastTest.log"
# CTest leaves the last list of failures in place when a run fails none.
rm -f "$failed"
ctest --test-dir "$dir" "$@"
rc=$?
[ "$rc" -ne 0 ] || exit 0
[ -s "$failed" ] && [ -s "$log" ] || exit "$rc"
echo "== why the failed tests of $dir failed =="
while IFS=: read -r _ name; do
  echo "-- $name"
  # The test's own output block in the log (the last one, where a test was
  # repeated), cut to the telling lines.
  block=$(awk -v name="$name" '
    !inside && substr($0, length($0) - length(name) - 5) == "Test: " name { found = 1 }
    found && /^Output:/ { inside = 1; text = ""; getline; next }
    inside && /^<end of output>/ { last = text; inside = 0; found = 0; next }
    inside { text = text $0 "\n" }
    END { printf "%s", last }
  ' "$log")
  telling=$(printf '%s\n' "$block" |
    grep -E 'Failure|error|Error|Expected|Which is|Value of|Actual|exit code|Exception|SEH|signal|Timeout' |
    head -n 12)
  if [ -n "$telling" ]; then
    printf '%s\n' "$telling"
  elif [ -n "$block" ]; then
    printf '%s\n' "$block" | tail -n 6
  else
    echo "(no output)"
  fi
done <"$failed"
exit "$rc"
