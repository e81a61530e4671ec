#!/usr/bin/env bash
# vudu walk: exit statuses and messages for bad arguments, unloadable files and early ends.
set -u
vudu="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
src="$2"
failures=0
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
exe32="$src/tests/fixtures/obfuscated32.exe"
exe64="$src/tests/fixtures/obfuscated64.exe"

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# expect NAME STATUS STREAM PATTERN -- command...: exit status and a line of stdout or stderr.
expect() {
    local name="$1" want="$2" stream="$3" pattern="$4"
    shift 5
    "$@" >"$tmp/out" 2>"$tmp/err"
    local got=$?
    [ "$got" -eq "$want" ] || fail "$name: exit status $got, expected $want"
    grep -qx -- "$pattern" "$tmp/$stream" || { fail "$name: no line '$pattern' in std$stream"; cat "$tmp/$stream" >&2; }
}

printf 'MZ this is no image' >"$tmp/notpe.exe"
: >"$tmp/empty.exe"

expect "help" 0 out "usage: vudu walk.*" -- "$vudu" walk --help
expect "unknown option" 2 err "vudu walk: unknown option '--fast'" -- "$vudu" walk "$exe32" --fast
expect "bad colour" 2 err "vudu walk: --color takes .*" -- "$vudu" walk "$exe32" --color sometimes
expect "--at without a value" 2 err "vudu walk: option --at needs a value" -- "$vudu" walk "$exe32" --at
expect "two files" 2 err "vudu walk: only one FILE may be given" -- "$vudu" walk "$exe32" "$exe64"
expect "missing file" 2 err "--> file can't be open" -- "$vudu" walk "$tmp/missing.exe"
expect "a directory" 2 err "--> file can't be open" -- "$vudu" walk "$tmp"
expect "not a PE file" 2 err "--> not a PE file: .*" -- "$vudu" walk "$tmp/notpe.exe"
expect "empty file" 2 err "--> not a PE file: no MZ signature" -- "$vudu" walk "$tmp/empty.exe"
[ -s "$tmp/out" ] && fail "empty file: something on standard output"

# Early ends: exit status 1, the status as the last line (or the last JSON object).
expect "hex prefix" 1 out "--> Enter a Virtual Address please" -- "$vudu" walk "$exe32" --at 0x401000
expect "empty address" 1 out "--> Enter a Virtual Address please" -- "$vudu" walk "$exe32" --at ""
expect "out of range" 1 out "--> VirtualAddress is out of range" -- "$vudu" walk "$exe32" --at 501000
expect "headers" 1 out "--> VirtualAddress is out of range" -- "$vudu" walk "$exe64" --at 140000000
expect "json status" 1 out '{"status": "--> VirtualAddress is out of range"}' -- "$vudu" walk "$exe32" --json --at 300000
[ "$(wc -l <"$tmp/out")" -eq 1 ] || fail "json status: rows printed for a walk that listed none"

# A completed walk: 200 rows and the status; 16-digit addresses for PE32+, 8 for PE32.
expect "pe32+" 0 out "--> 200 lines disassembled !" -- "$vudu" walk "$exe64" --color never
[ "$(grep -c '^[0-9A-F]\{16\}  ' "$tmp/out")" -eq 200 ] || fail "pe32+: not 200 rows with 16-digit addresses"
expect "pe32" 0 out "--> 200 lines disassembled !" -- "$vudu" walk "$exe32" --color never
[ "$(grep -c '^[0-9A-F]\{8\}  ' "$tmp/out")" -eq 200 ] || fail "pe32: not 200 rows with 8-digit addresses"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "walk errors: ok"
