#!/usr/bin/env bash
# vudu walk: what rows say (bytes, labels, refs, followed jumps), --count, --rva and colour.
set -u -o pipefail
source "$(dirname "$0")/../support/cli_harness.sh" "$@"

# The symbols fixtures: "start" calls through the import table and calls the export "helper",
# whose ret is exported by ordinal only; a junk jump before start's ret is followed.
same "text rows with labels and refs (PE32+)" "start:
0000000140001000  FF 15 7A 11 00 00              call qword ptr [140002180h] ; KERNEL32.dll!ExitProcess
0000000140001006  E8 05 00 00 00                 call 140001010h ; helper
000000014000100D  C3                             ret
000000014000100E  90                             nop
000000014000100F  90                             nop
helper:
0000000140001010  48 8B 05 71 11 00 00           mov rax, qword ptr [140002188h] ; KERNEL32.dll!#7
#3:
0000000140001017  C3                             ret
--> 7 lines disassembled !" "$("$vudu" walk "$fixtures/symbols64.exe" --count 7 --color never)"

same "json rows (PE32)" '{"address": "00401000", "bytes": "FF1580214000", "length": 6, "text": "call dword ptr [402180h]", "text_colour": "#000000", "back_colour": "#00FFFF", "branch_kind": 3, "branch_condition": 0, "branch_target": null, "followed": [], "label": "start", "ref": "KERNEL32.dll!ExitProcess"}
{"address": "00401006", "bytes": "E805000000", "length": 5, "text": "call 401010h", "text_colour": "#000000", "back_colour": "#00FFFF", "branch_kind": 3, "branch_condition": 0, "branch_target": "00401010", "followed": [], "label": null, "ref": "helper"}
{"address": "0040100D", "bytes": "C3", "length": 1, "text": "ret", "text_colour": "#000000", "back_colour": "#00FFFF", "branch_kind": 4, "branch_condition": 0, "branch_target": null, "followed": ["0040100B"], "label": null, "ref": null}
{"status": "--> 3 lines disassembled !", "end": "completed", "start": "00401000", "isa": "modern"}' "$("$vudu" walk "$fixtures/symbols32.exe" --count=3 --json)"

# COFF symbols, where the image kept them (mingw-w64 without -s), label rows and name call targets
# as exports do.
same "COFF symbols as labels and refs (PE32)" "_start:
00401011  83 EC 04                       sub esp, 4h
00401014  A1 00 40 40 00                 mov eax, dword ptr [404000h]
00401019  89 04 24                       mov dword ptr [esp], eax
0040101C  E8 E4 FF FF FF                 call 401005h ; _twice
--> 4 lines disassembled !" "$("$vudu" walk "$fixtures/mingw_symbols32.exe" --count 4 --color never)"
same "COFF symbols: external and static functions (PE32+)" "helper:
0000000140001000  8D 44 49 01                    lea eax, [rcx+rcx*2+1h]
0000000140001004  C3                             ret
twice:
0000000140001005  48 83 EC 28                    sub rsp, 28h
0000000140001009  E8 F2 FF FF FF                 call 140001000h ; helper
--> 4 lines disassembled !" "$("$vudu" walk "$fixtures/mingw_symbols64.exe" --rva 1000 --count 4 --color never)"
"$vudu" walk "$fixtures/mingw_symbols64.exe" --count 3 --color never | grep -q '^000000014000101F .*call 140001005h ; twice$' ||
    fail "COFF symbols (PE32+): the call from start does not name twice"

# --count and --rva: each row gives rows and a status; --rva is --at less the image base.
exe="$fixtures/obfuscated64.exe"
while IFS='|' read -r args rows status; do
    # shellcheck disable=SC2086
    "$vudu" walk "$exe" $args --color never >"$tmp/out" 2>&1; got=$?
    [ "$got" -eq "$status" ] || fail "[$args]: exit status $got, expected $status"
    [ "$(grep -c '^[0-9A-F]\{16\}  ' "$tmp/out")" -eq "$rows" ] || fail "[$args]: not $rows rows"
done <<'EOF'
--count 1|1|0
--count=0x10|16|0
--count 600|600|0
--count 5 --rva 1000|5|0
--count 5 --rva=0x1000|5|0
EOF
"$vudu" walk "$exe" --count 600 | grep -qx -- "--> 600 lines disassembled !" || fail "no status for 600 rows"
"$vudu" walk "$exe" --count 700 >"$tmp/out"
[ $? -eq 1 ] && grep -qx -- "--> Security alert. Disasm tries to read unreadable memory" "$tmp/out" ||
    fail "a walk past the file's end does not stop there"
same "--rva is --at less the image base" "$("$vudu" walk "$exe" --at 140001234 --count 20)" \
    "$("$vudu" walk "$exe" --rva 1234 --count 20)"

# Every row of a long walk over a real DLL: JSON rows are whole, the text rows agree with them.
dll=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernelbase.dll
if [ -f "$dll" ]; then
    # The walk from the entry point ends in a loop some rows past 200 (exit status 1).
    "$vudu" walk "$dll" --count 5000 --json >"$tmp/json"
    [ $? -eq 1 ] && tail -1 "$tmp/json" | grep -q '"end": "loop"' || fail "kernelbase: not ended by its loop"
    "$vudu" walk "$dll" --count 5000 --color never >"$tmp/text"
    [ "$(grep -c '^[0-9A-F]\{16\}  ' "$tmp/text")" -eq "$(($(wc -l <"$tmp/json") - 1))" ] || fail "kernelbase: rows differ"
    [ "$(grep -c '"ref": "' "$tmp/json")" -gt 0 ] || fail "kernelbase: no row names what it refers to"
    [ "$(grep -c ' ; ' "$tmp/text")" -eq "$(grep -c '"ref": "' "$tmp/json")" ] || fail "kernelbase: refs differ"
    [ "$(grep -c ':$' "$tmp/text")" -eq "$(grep -c '"label": "' "$tmp/json")" ] || fail "kernelbase: labels differ"
else
    echo "wine64 not installed: the walk over kernelbase.dll is skipped"
fi

# Colour: on a terminal by default, but not with NO_COLOR or TERM=dumb; never in a pipe.
coloured() {  # environment... : 0 when a walk on a terminal writes colour codes
    local out
    out=$(env "$@" script -qec "'$vudu' walk '$fixtures/obfuscated32.exe' --count 40" /dev/null)
    [[ "$out" == *$'\x1b['* ]]
}
if command -v script >/dev/null; then
    coloured TERM=xterm || fail "no colour on a terminal"
    coloured TERM=xterm NO_COLOR=1 && fail "colour despite NO_COLOR"
    coloured TERM=dumb && fail "colour despite TERM=dumb"
else
    echo "script not installed: the terminal colour checks are skipped"
fi
out=$(NO_COLOR=1 "$vudu" walk "$fixtures/obfuscated32.exe" --count 40 --color always)
[[ "$out" == *$'\x1b['* ]] || fail "--color always is not obeyed"

finish "walk rows"
