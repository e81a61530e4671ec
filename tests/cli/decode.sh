#!/usr/bin/env bash
# vudu decode from the outside: output formats, input forms and errors.
set -u
vudu="$1"
failures=0
check() {  # name, expected, actual
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3" >&2
    failures=$((failures + 1))
  fi
}

out=$("$vudu" decode 558BEC C3)
check plain "00401000  55                             push ebp
00401001  8B EC                          mov ebp, esp
00401003  C3                             ret " "$out"

out=$(echo "0f 04 90 c3" | "$vudu" decode --va 1000)
check stdin-undefined-steps-one-byte "00001000  0F                             ??? 
00001001  04 90                          add al, 90h
00001003  C3                             ret " "$out"

out=$("$vudu" decode --mode 64 --va 140001000 --json "EB FE")
check json '{"address": "0000000140001000", "bytes": "EBFE", "result": 2, "text": "jmp 140001000h", "branch_kind": 1, "branch_condition": 0, "branch_target": "0000000140001000"}' "$out"

out=$("$vudu" decode 90 74 2>/dev/null); status=$?
check truncated-output "00401000  90                             nop" "$out"
check truncated-status 1 "$status"
err=$("$vudu" decode 90 74 2>&1 >/dev/null)
check truncated-message "vudu decode: the instruction at 00401001 runs past the end of the bytes (1 left)" "$err"

for bad in "--mode 16 90" "--va xyz 90" "9" "zz" "--frobnicate 90" "--mode"; do
  # shellcheck disable=SC2086
  "$vudu" decode $bad >/dev/null 2>&1; status=$?
  check "bad-args [$bad]" 2 "$status"
  # shellcheck disable=SC2086
  lines=$("$vudu" decode $bad 2>&1 >/dev/null | wc -l)
  check "one-line-error [$bad]" 1 "$lines"
done

"$vudu" decode --help | grep -q "usage: vudu decode"; check help 0 $?
"$vudu" --help | grep -q "decode"; check top-help 0 $?

exit $((failures > 0))
