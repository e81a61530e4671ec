#!/usr/bin/env bash
# vudu walk: exit statuses and messages for bad arguments, files that cannot be walked and early
# ends, in text and in JSON.
set -u
source "$(dirname "$0")/../support/cli_harness.sh" "$@"
exe32="$src/tests/fixtures/obfuscated32.exe"
exe64="$src/tests/fixtures/obfuscated64.exe"

# expect NAME STATUS STREAM PATTERN -- command...: exit status and a line of stdout or stderr.
expect() {
    local name="$1" want="$2" stream="$3" pattern="$4"
    shift 5
    # A hang guard only: every case ends in well under a second.
    timeout 60 "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
    local got=$?
    [ "$got" -eq "$want" ] || fail "$name: exit status $got, expected $want"
    grep -qx -- "$pattern" "$tmp/$stream" || { fail "$name: no line '$pattern' in std$stream"; cat "$tmp/$stream" >&2; }
}

printf 'MZ this is no image, but longer than a DOS header: padding padding padding padding' >"$tmp/notpe.exe"
printf 'MZ short' >"$tmp/short.exe"
: >"$tmp/empty.exe"
truncate -s 1G "$tmp/sparse.exe"
# The symbols fixture with AddressOfEntryPoint 0 (at 80h + 28h).
cp "$src/tests/fixtures/symbols32.exe" "$tmp/noentry.exe"
printf '\0\0\0\0' | dd of="$tmp/noentry.exe" bs=1 seek=$((0x80 + 0x28)) conv=notrunc status=none

# Bad arguments and unwalkable files: exit status 2, one line on stderr naming the command.
while IFS='|' read -r name message args; do
    args=${args//TMP/$tmp}
    message=${message//TMP/$tmp}
    # shellcheck disable=SC2086
    expect "$name" 2 err "vudu walk: $message" -- "$vudu" walk $args
    [ -s "$tmp/out" ] && fail "$name: something on standard output"
    [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "$name: not one line on standard error"
    # The same under --json: the error as JSON on standard output, nothing on stderr.
    # shellcheck disable=SC2086
    expect "$name (json)" 2 out "{\"error\": \"vudu walk: $message\"}" -- "$vudu" walk --json $args
    [ -s "$tmp/err" ] && fail "$name (json): something on standard error"
done <<EOF
unknown option|unknown option '--fast' (try --help)|$exe32 --fast
bad colour|--color takes auto, always or never, not 'sometimes'|$exe32 --color sometimes
bad --isa|--isa must be classic or modern, not 'vex'|$exe32 --isa vex
--at without a value|option --at needs a value|$exe32 --at
bad --at|bad address for --at: 'xyz' (1 to 16 hexadecimal digits, 0x allowed)|$exe32 --at xyz
empty --at|bad address for --at: '' (1 to 16 hexadecimal digits, 0x allowed)|$exe32 --at=
--at too long|bad address for --at: '12345678901234567' (1 to 16 hexadecimal digits, 0x allowed)|$exe32 --at 12345678901234567
bad --rva|bad address for --rva: '-1' (1 to 16 hexadecimal digits, 0x allowed)|$exe32 --rva=-1
--rva past 32 bits|--rva 100000000 does not fit 32 bits|$exe32 --rva 100000000
--at and --rva|give --at or --rva, not both|$exe32 --at 401000 --rva 1000
zero --count|--count must be 1 to 100000000, not '0'|$exe32 --count 0
bad --count|bad number for --count: '1e3' (decimal, or hexadecimal after 0x)|$exe32 --count 1e3
two files|only one FILE may be given|$exe32 $exe64
missing file|cannot read TMP/missing.exe: No such file or directory|TMP/missing.exe
a directory|cannot read TMP: is a directory|TMP
a device|cannot read /dev/zero: not a regular file|/dev/zero
not a PE file|TMP/notpe.exe: not a PE file: PE header lies outside the file|TMP/notpe.exe
too short|TMP/short.exe: not a PE file: too short for a DOS header|TMP/short.exe
empty file|TMP/empty.exe: not a PE file: no MZ signature|TMP/empty.exe
1 GiB of zeros|TMP/sparse.exe: not a PE file: no MZ signature|TMP/sparse.exe
no entry point|TMP/noentry.exe: no entry point (AddressOfEntryPoint is 0); give --at or --rva|TMP/noentry.exe
EOF

# Standard input: the image, or an error naming it.
timeout 60 "$vudu" walk - --count 3 <"$exe32" >"$tmp/out" 2>&1 || fail "stdin: exit status $?"
grep -qx -- "--> 3 lines disassembled !" "$tmp/out" || fail "stdin: no status line"
timeout 60 "$vudu" walk - </dev/zero >"$tmp/out" 2>&1
[ $? -eq 2 ] || fail "stdin of zeros: not refused"
grep -qx "vudu walk: standard input: not a PE file: no MZ signature" "$tmp/out" || fail "stdin of zeros: message"

# A file without an entry point still walks from an address.
expect "no entry point, --rva" 0 out "--> 2 lines disassembled !" -- "$vudu" walk "$tmp/noentry.exe" --rva 1000 --count 2

# Early ends: exit status 1, the status as the last line (or the last JSON object).
expect "out of range" 1 out "--> VirtualAddress is out of range" -- "$vudu" walk "$exe32" --at 501000
expect "headers" 1 out "--> VirtualAddress is out of range" -- "$vudu" walk "$exe64" --at 140000000
expect "image end" 1 out "--> VirtualAddress is out of range" -- "$vudu" walk "$exe32" --rva 3000
expect "json status" 1 out '{"status": "--> VirtualAddress is out of range", "end": "out_of_range", "start": "00300000", "isa": "modern"}' -- "$vudu" walk "$exe32" --json --at 300000
[ "$(wc -l <"$tmp/out")" -eq 1 ] || fail "json status: rows printed for a walk that listed none"

# A walk that can never leave its loop: the viewer's 200 rows show it round and round and complete;
# a longer walk ends past them, where the loop would start again, and says so.
loop="$fixtures/loop32.exe"
expect "loop: the listing" 0 out "--> 200 lines disassembled !" -- "$vudu" walk "$loop" --color never
[ "$(grep -c '^00401003  31 C0 ' "$tmp/out")" -eq 50 ] || fail "loop: the listing does not go round 50 times"
expect "loop: 201 rows" 0 out "--> 201 lines disassembled !" -- "$vudu" walk "$loop" --count 201 --color never
for count in 1000 100000000; do
    expect "loop: $count rows asked for" 1 out "--> Loop: back at 00401003, the walk would repeat its last 4 rows forever" \
        -- "$vudu" walk "$loop" --count "$count" --color never
    same "loop: $count rows asked for, the rows" "$("$vudu" walk "$loop" --count 202 --color never | head -202)" \
        "$(head -202 "$tmp/out")"
done
[ "$(tail -5 "$tmp/out" | head -1)" == "00401003  31 C0                          xor eax, eax" ] || fail "loop: the last rows are not the loop from its first row"
expect "loop: json" 1 out '{"status": "--> Loop: back at 00401003, the walk would repeat its last 4 rows forever", "end": "loop", "start": "00401000", "isa": "modern"}' \
    -- "$vudu" walk "$loop" --count 1000 --json
[ "$(wc -l <"$tmp/out")" -eq 203 ] || fail "loop: json: not 202 rows and the end"

# A completed walk: 200 rows and the status; 16-digit addresses for PE32+, 8 for PE32.
expect "pe32+" 0 out "--> 200 lines disassembled !" -- "$vudu" walk "$exe64" --color never
[ "$(grep -c '^[0-9A-F]\{16\}  ' "$tmp/out")" -eq 200 ] || fail "pe32+: not 200 rows with 16-digit addresses"
expect "pe32" 0 out "--> 200 lines disassembled !" -- "$vudu" walk "$exe32" --color never
[ "$(grep -c '^[0-9A-F]\{8\}  ' "$tmp/out")" -eq 200 ] || fail "pe32: not 200 rows with 8-digit addresses"
expect "0x in --at" 0 out "--> 200 lines disassembled !" -- "$vudu" walk "$exe32" --at 0x401000

expect "help" 0 out "usage: vudu walk.*" -- "$vudu" walk --help
expect "version" 0 out "vudu [0-9.]*" -- "$vudu" walk --version

finish "walk errors"
