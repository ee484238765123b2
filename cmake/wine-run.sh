#!/bin/sh
# Runs a Windows test program under wine for CTest. The program writes to a
# file that is copied out afterwards: a wine process started on the way (the
# desktop, a service) keeps the output it inherited open for as long as it
# lives, and a runner reading a pipe would wait for it until its time-out.
# Without address randomisation (setarch -R; see windows_fixed_layout in
# scripts/windows-stage.sh) wine's fixed Windows mappings are never taken.
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
if setarch "$(uname -m)" -R true 2>/dev/null; then
  setarch "$(uname -m)" -R wine "$@" >"$out" 2>&1
else
  wine "$@" >"$out" 2>&1
fi
rc=$?
cat "$out"
rm -f "$out"
# Said in the output, where a crash or a program that never started shows
# nothing else.
[ "$rc" -eq 0 ] || echo "wine-run: exit code $rc"
exit $rc
