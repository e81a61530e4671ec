#!/usr/bin/env bash
# vudu walk on the generated fixtures: plain and JSON output, row by row, against the expected
# listings, which hold the viewer's own (classic) texts; without a file it walks the bundled sample
# and says so.
set -u -o pipefail
source "$(dirname "$0")/../support/cli_harness.sh" "$@"

# The listing file: address TAB text TAB text colour TAB back colour, then "status TAB text".
plain_of() { awk -F'\t' '$1 == "status" { print $2; next } { print $1 "  " $2 }' "$1"; }
json_of() {
    awk -F'\t' '$1 == "status" { printf "{\"status\": \"%s\"}\n", $2; next }
        { printf "{\"address\": \"%s\", \"text\": \"%s\", \"text_colour\": \"%s\", \"back_colour\": \"%s\"}\n", $1, $2, $3, $4 }' "$1"
}

# The listing files hold what the window shows: a row's text output without its bytes column, and
# a JSON row's first fields without bytes and length or the fields after the colours, and the
# status without the fields after it.
without_bytes() { sed -E 's/^([0-9A-F]+)  [0-9A-F]{2}( [0-9A-F]{2})* +/\1  /'; }
window_fields() {
    sed -E 's/"bytes": "[0-9A-F]*", "length": [0-9]+, //; s/, "branch_kind": .*\}$/}/; s/^(\{"status": "[^"]*"), "end": .*\}$/\1}/'
}

check() {  # name expected-file filter command...
    local name="$1" expected="$2" filter="$3"
    shift 3
    "$@" >"$tmp/raw" 2>"$tmp/err"
    local status=$?
    [ "$status" -eq 0 ] || fail "$name: exit status $status"
    "$filter" <"$tmp/raw" >"$tmp/out"
    diff -u "$expected" "$tmp/out" >"$tmp/diff" || { fail "$name: output differs"; head -20 "$tmp/diff" >&2; }
}

for name in obfuscated32 obfuscated64; do
    exe="$src/tests/fixtures/$name.exe"
    listing="$src/tests/fixtures/$name.listing"
    plain_of "$listing" >"$tmp/$name.plain"
    json_of "$listing" >"$tmp/$name.json"
    check "$name plain" "$tmp/$name.plain" without_bytes "$vudu" walk "$exe" --color never --isa classic
    check "$name json" "$tmp/$name.json" window_fields "$vudu" walk "$exe" --json --isa classic
    # The entry point typed into the box gives the same walk.
    entry="$(head -1 "$listing" | cut -f1)"
    check "$name --at entry" "$tmp/$name.plain" without_bytes "$vudu" walk "$exe" --color=never --at "$entry" --isa=classic
done

# No file: the bundled sample, found from any working directory.
plain_of "$src/tests/fixtures/obfuscated_sample.listing" >"$tmp/sample.plain"
(cd "$tmp" && "$vudu" walk --color never --isa classic) 2>"$tmp/err" | without_bytes >"$tmp/out" || fail "sample: exit status $?"
diff -q "$tmp/sample.plain" "$tmp/out" >/dev/null || fail "sample: output differs"
grep -qx "vudu walk: no FILE given: walking the bundled sample .*samples/obfuscated_sample.exe" "$tmp/err" ||
    fail "sample: standard error does not say the sample is walked"
(cd "$src" && "$vudu" walk --color never --isa classic) 2>"$tmp/err" | without_bytes >"$tmp/out" || fail "sample from the source dir: exit status $?"
diff -q "$tmp/sample.plain" "$tmp/out" >/dev/null || fail "sample from the source dir: output differs"
same "sample from the source dir: standard error" \
    "vudu walk: no FILE given: walking the bundled sample samples/obfuscated_sample.exe" "$(cat "$tmp/err")"
# Under --json too, the notice goes to standard error, the rows alone to standard output.
(cd "$src" && "$vudu" walk --json --count 1) 2>"$tmp/err" >"$tmp/out"
[ "$(wc -l <"$tmp/out")" -eq 2 ] && [ -s "$tmp/err" ] || fail "sample --json: the notice is not on standard error alone"

# Colours: a conditional jump with a negative condition is cyan on yellow; plain rows stay plain.
"$vudu" walk "$src/tests/fixtures/obfuscated32.exe" --color always >"$tmp/out"
grep -q $'\x1b\[38;2;0;255;255m\x1b\[48;2;255;255;0mj' "$tmp/out" || fail "no cyan-on-yellow jump row"
grep -q $'^[0-9A-F]\{8\}  31 C0  *xor eax, eax$' "$tmp/out" || fail "a plain row carries colour codes"
# auto: not a terminal here, so no colour.
"$vudu" walk "$src/tests/fixtures/obfuscated32.exe" >"$tmp/out"
grep -q $'\x1b' "$tmp/out" && fail "colour codes written to a pipe with --color auto"

finish "walk listings"
