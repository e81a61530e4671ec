#!/usr/bin/env bash
# vudu decode from the outside: output formats, input forms, the shared option conventions and
# errors.
set -u
vudu="$1"
failures=0
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
check() {  # name, expected, actual
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3" >&2
    failures=$((failures + 1))
  fi
}

# Today's texts by default; --isa classic gives the viewer's own.
out=$("$vudu" decode 558BEC C3)
check plain "00401000  55                             push ebp
00401001  8B EC                          mov ebp, esp
00401003  C3                             ret" "$out"
out=$("$vudu" decode --isa classic 558BEC C3)
check plain-classic "00401000  55                             push ebp
00401001  8B EC                          mov ebp, esp
00401003  C3                             ret " "$out"

out=$(echo "0f 04 90 c3" | "$vudu" decode --va 1000 --isa classic -)
check stdin-undefined-steps-one-byte "00001000  0F                             ??? 
00001001  04 90                          add al, 90h
00001003  C3                             ret " "$out"

# The JSON of an instruction: the names of the walk's rows (length, branch_target null without a
# target), and the instruction set.
out=$("$vudu" decode --mode 64 --va 140001000 --json "EB FE" FF E0)
check json '{"address": "0000000140001000", "bytes": "EBFE", "length": 2, "text": "jmp 140001000h", "branch_kind": 1, "branch_condition": 0, "branch_target": "0000000140001000", "isa": "modern"}
{"address": "0000000140001002", "bytes": "FFE0", "length": 2, "text": "jmp rax", "branch_kind": 1, "branch_condition": 0, "branch_target": null, "isa": "modern"}' "$out"
out=$("$vudu" decode --json --isa classic 0F 04 90)
check json-classic-undefined '{"address": "00401000", "bytes": "0F", "length": 1, "text": "??? ", "branch_kind": 5, "branch_condition": 0, "branch_target": null, "isa": "classic"}' \
  "$(printf '%s\n' "$out" | head -1)"

# Each row: arguments | the last line's address, bytes, text and target as the JSON output gives
# them. Exactly the instruction's bytes decode (the engine gets room of vudu's own past them);
# address 0 is an address like any other, never where the bytes lie in memory, and a target of 0
# is a target; addresses wrap at the mode's width; both option forms and a 0x prefix are accepted.
while IFS='|' read -r args expected; do
  # shellcheck disable=SC2086
  out=$("$vudu" decode --json $args 2>&1 | tail -1); status=$?
  check "decodes [$args]" "$expected" "$(printf '%s' "$out" | sed -E 's/^\{("address": "[0-9A-F]+", "bytes": "[0-9A-F]+"), "length": [0-9]+, ("text": "[^"]*"), .*("branch_target": [^,]*), .*/\1, \2, \3/')"
done <<'EOF'
E8 00 00 00 00|"address": "00401000", "bytes": "E800000000", "text": "call 401005h", "branch_target": "00401005"
B8 01 00 00 00|"address": "00401000", "bytes": "B801000000", "text": "mov eax, 1h", "branch_target": null
83 C0 01|"address": "00401000", "bytes": "83C001", "text": "add eax, 1h", "branch_target": null
C2 08 00|"address": "00401000", "bytes": "C20800", "text": "ret 8h", "branch_target": null
--mode 64 48 8B 05 10 00 00 00|"address": "0000000140001000", "bytes": "488B0510000000", "text": "mov rax, qword ptr [140001017h]", "branch_target": null
--va 0 EB FE|"address": "00000000", "bytes": "EBFE", "text": "jmp 0h", "branch_target": "00000000"
--va 0 E8 00 00 00 00|"address": "00000000", "bytes": "E800000000", "text": "call 5h", "branch_target": "00000005"
--va 10 EB EE|"address": "00000010", "bytes": "EBEE", "text": "jmp 0h", "branch_target": "00000000"
--va 0 FF E0|"address": "00000000", "bytes": "FFE0", "text": "jmp eax", "branch_target": null
--isa classic --va 0 EB FE|"address": "00000000", "bytes": "EBFE", "text": "jmp 0h", "branch_target": "00000000"
--mode 64 --va 0 EB FE|"address": "0000000000000000", "bytes": "EBFE", "text": "jmp 0h", "branch_target": "0000000000000000"
--mode 64 --va 0 48 8B 05 10 00 00 00|"address": "0000000000000000", "bytes": "488B0510000000", "text": "mov rax, qword ptr [17h]", "branch_target": null
--va FFFFFFFF 90 EB FE|"address": "00000000", "bytes": "EBFE", "text": "jmp 0h", "branch_target": "00000000"
--mode=64 --va=0xFFFFFFFFFFFFFFFF 90 E8 00 00 00 00|"address": "0000000000000000", "bytes": "E800000000", "text": "call 5h", "branch_target": "0000000000000005"
--va 0x10 EB FE|"address": "00000010", "bytes": "EBFE", "text": "jmp 10h", "branch_target": "00000010"
--va=10 --mode=32 EB FE|"address": "00000010", "bytes": "EBFE", "text": "jmp 10h", "branch_target": "00000010"
--mode 64 --va 100000000 EB FE|"address": "0000000100000000", "bytes": "EBFE", "text": "jmp 100000000h", "branch_target": "0000000100000000"
-- EB FE|"address": "00401000", "bytes": "EBFE", "text": "jmp 401000h", "branch_target": "00401000"
EOF

# Bytes as people paste them from C and Python: every form gives the same bytes, as one argument
# and on standard input. Each row: the bytes as written.
expected=$("$vudu" decode --json 55 8B EC C3)
while IFS= read -r bytes; do
  check "byte form [$bytes]" "$expected" "$("$vudu" decode --json "$bytes" 2>&1)"
  check "byte form on stdin [$bytes]" "$expected" "$(printf '%s\n' "$bytes" | "$vudu" decode --json 2>&1)"
done <<'EOF'
558BECC3
\x55\x8b\xec\xc3
"\x55\x8B\xEC\xC3"
b"\x55\x8b\xec\xc3"
b'\x55\x8b' b'\xec\xc3'
0x55 0x8B 0xEC 0xC3
0x55, 0x8b, 0xec, 0xc3
{ 0x55, 0x8B, 0xEC, 0xC3 }
[0x55, 0x8b, 0xec, 0xc3]
0x55 8B \xEC 0xc3
55 8b\xec 0xC3
0x55,0x8B,0xEC,0xC3,
5 58BE C C3
EOF
out=$("$vudu" decode --json 0x4 0x5)
check "0x takes one digit too" '"bytes": "0405"' "$(printf '%s\n' "$out" | grep -o '"bytes": "[0-9A-F]*"')"

# --color: the texts in the walk's colours, as asked; plain rows stay plain.
out=$("$vudu" decode --color always 90 74 FE)
check "colour of a conditional jump" "00401001  74 FE                          "$'\x1b[38;2;255;0;0m\x1b[48;2;255;255;0mjz 401001h\x1b[0m' \
  "$(printf '%s\n' "$out" | tail -1)"
check "colour: a plain row" "00401000  90                             nop" "$(printf '%s\n' "$out" | head -1)"
check "colour never" "$("$vudu" decode 90 74 FE)" "$("$vudu" decode --color=never 90 74 FE)"

# A file's raw bytes: 90 55 8B EC C3.
printf '\x90\x55\x8B\xEC\xC3' >"$tmp/raw.bin"
out=$("$vudu" decode --file "$tmp/raw.bin" --offset 1 --length 0x3)
check file-slice "00401000  55                             push ebp
00401001  8B EC                          mov ebp, esp" "$out"
out=$("$vudu" decode --file=- --offset=0x4 <"$tmp/raw.bin")
check file-stdin "00401000  C3                             ret" "$out"
out=$("$vudu" decode --file "$tmp/raw.bin" --va 0x2000 | wc -l)
check file-whole 4 "$out"

# An instruction cut short by the bytes' end is reported, in text or JSON.
out=$("$vudu" decode 90 74 2>/dev/null); status=$?
check truncated-output "00401000  90                             nop" "$out"
check truncated-status 1 "$status"
err=$("$vudu" decode 90 74 2>&1 >/dev/null)
check truncated-message "vudu decode: the instruction at 00401001 runs past the end of the bytes (1 left)" "$err"
out=$("$vudu" decode --mode 64 --json 48 8B 05 10 00 00 2>&1 >/dev/null)
check truncated-json-nothing-on-stderr "" "$out"
out=$("$vudu" decode --mode 64 --json 48 8B 05 10 00 00)
check truncated-json '{"error": "vudu decode: the instruction at 0000000140001000 runs past the end of the bytes (6 left)"}' "$out"
# A VEX, EVEX or XOP prefix cut short is cut short too, not undefined: the padding after the bytes
# is no part of them.
for bytes in C5 "C5 F8" "C4 E1 78" "62 F1 7C 48" "8F E8 78"; do
  # shellcheck disable=SC2086
  "$vudu" decode --mode 64 --isa modern $bytes >/dev/null 2>&1; status=$?
  check "truncated-prefix-$bytes" 1 "$status"
done

# Bad arguments: exit status 2 and one line naming the command, in text or JSON.
: >"$tmp/empty.bin"
while IFS='|' read -r args message; do
  args=${args//TMP/$tmp}
  message=${message//TMP/$tmp}
  # shellcheck disable=SC2086
  err=$("$vudu" decode $args 2>&1 >/dev/null </dev/null); status=$?
  check "bad-args-status [$args]" 2 "$status"
  check "bad-args-message [$args]" "vudu decode: $message" "$err"
  # shellcheck disable=SC2086
  out=$("$vudu" decode --json $args 2>"$tmp/err" </dev/null); status=$?
  json_message=${message//\\/\\\\}
  check "bad-args-json [$args]" "{\"error\": \"vudu decode: ${json_message//\"/\\\"}\"}" "$out"
  check "bad-args-json-status [$args]" 2 "$status"
  check "bad-args-json-stderr [$args]" "" "$(cat "$tmp/err")"
done <<'EOF'
--mode 16 90|--mode must be 32 or 64, not '16'
--isa Modern 90|--isa must be classic or modern, not 'Modern'
--isa=|--isa must be classic or modern, not ''
--isa|option --isa needs a value
--va xyz 90|bad address for --va: 'xyz' (1 to 16 hexadecimal digits, 0x allowed)
--va 0x 90|bad address for --va: '0x' (1 to 16 hexadecimal digits, 0x allowed)
--va 100000000 90|--va 100000000 does not fit 32-bit mode (at most FFFFFFFF)
9|odd number of hexadecimal digits
zz|not a hexadecimal digit: 'z'
5 0x55|odd number of hexadecimal digits
0x|bad byte '0x' (0x takes one or two hexadecimal digits)
0x558B|bad byte '0x558B' (0x takes one or two hexadecimal digits)
\x55\x|bad byte '\x' (\x takes one or two hexadecimal digits)
\x558B|bad byte '\x558B' (\x takes one or two hexadecimal digits)
\y55|not a hexadecimal digit: '\'
--color sometimes 90|--color takes auto, always or never, not 'sometimes'
--frobnicate 90|unknown option '--frobnicate' (try --help)
--mode|option --mode needs a value
--file|option --file needs a value
--offset 1 90|--offset and --length need --file
--file TMP/raw.bin 90|give bytes or --file, not both
--file TMP/raw.bin -|give bytes or --file, not both
90 -|give bytes or -, not both
--file TMP/raw.bin --offset 6|--offset 6 lies past the end of TMP/raw.bin (5 bytes)
--file TMP/raw.bin --length 1x|bad number for --length: '1x' (decimal, or hexadecimal after 0x)
--file TMP/raw.bin --offset 99999999999999999999|bad number for --offset: '99999999999999999999' (decimal, or hexadecimal after 0x)
--file TMP/missing.bin|cannot read TMP/missing.bin: No such file or directory
--file /dev/zero|cannot read /dev/zero: not a regular file
--file TMP|cannot read TMP: not a regular file
--file TMP/empty.bin|no bytes to decode
|no bytes to decode
EOF

"$vudu" decode --help | grep -q "usage: vudu decode"; check help 0 $?
"$vudu" --help | grep -q "decode"; check top-help 0 $?
check version "$("$vudu" --version)" "$("$vudu" decode --version)"
"$vudu" --version | grep -qE '^vudu [0-9]+\.[0-9]+\.[0-9]+$'; check version-form 0 $?

exit $((failures > 0))
