#!/usr/bin/env bash
# --isa of vudu decode and vudu walk: modern by default, classic reaching the classic decoder with
# its texts unchanged, and modern walks taking the same path as classic ones.
set -u -o pipefail
source "$(dirname "$0")/../support/cli_harness.sh" "$@"
exe32="$fixtures/obfuscated32.exe"

for command in decode walk; do
    "$vudu" "$command" --help | grep -q -- "--isa modern|classic" || fail "$command --help says nothing of --isa"
done

# Modern is the default, and saying so changes nothing, in text or JSON.
same "decode: modern by default" "$("$vudu" decode --json C3 90)" "$("$vudu" decode --json --isa modern C3 90)"
same "walk: modern by default" "$("$vudu" walk "$exe32" --json)" "$("$vudu" walk "$exe32" --json --isa=modern)"

# Modern decodes with the modern decoder, classic with the classic one, and the JSON says which.
same "decode: modern texts" "00401000  C3                             ret
00401001  90                             nop" "$("$vudu" decode C3 90)"
same "decode: classic texts" "00401000  C3                             ret 
00401001  90                             nop" "$("$vudu" decode --isa classic C3 90)"
same "decode: modern texts (64-bit)" "0000000140001000  F3 48 AB                       rep stosq" \
    "$("$vudu" decode --mode 64 F3 48 AB)"
same "decode: classic texts (64-bit)" "0000000140001000  F3 48 AB                       rep stosd " \
    "$("$vudu" decode --isa classic --mode 64 F3 48 AB)"
same "decode: modern JSON" '{"address": "00401000", "bytes": "C3", "length": 1, "text": "ret", "branch_kind": 4, "branch_condition": 0, "branch_target": null, "isa": "modern"}' \
    "$("$vudu" decode --json C3)"
same "decode: classic JSON" '{"address": "00401000", "bytes": "C3", "length": 1, "text": "ret ", "branch_kind": 4, "branch_condition": 0, "branch_target": null, "isa": "classic"}' \
    "$("$vudu" decode --isa classic --json C3)"
same "walk: modern JSON" '{"address": "0040100D", "bytes": "C3", "length": 1, "text": "ret", "text_colour": "#000000", "back_colour": "#00FFFF", "branch_kind": 4, "branch_condition": 0, "branch_target": null, "followed": ["0040100B"], "label": null, "ref": null}
{"status": "--> 3 lines disassembled !", "end": "completed", "start": "00401000", "isa": "modern"}' \
    "$("$vudu" walk "$fixtures/symbols32.exe" --count 3 --json | tail -2)"
same "walk: classic JSON" '{"address": "0040100D", "bytes": "C3", "length": 1, "text": "ret ", "text_colour": "#000000", "back_colour": "#00FFFF", "branch_kind": 4, "branch_condition": 0, "branch_target": null, "followed": ["0040100B"], "label": null, "ref": null}
{"status": "--> 3 lines disassembled !", "end": "completed", "start": "00401000", "isa": "classic"}' \
    "$("$vudu" walk "$fixtures/symbols32.exe" --count 3 --isa classic --json | tail -2)"
# What classic texts leave out: a segment override in 64-bit code, and everything past SSSE3.
same "a TEB read, modern" "0000000140001000  65 48 8B 04 25 30 00 00 00     mov rax, qword ptr gs:[30h]" \
    "$("$vudu" decode --mode 64 65 48 8B 04 25 30 00 00 00)"
same "a TEB read, classic" "0000000140001000  65 48 8B 04 25 30 00 00 00     mov rax, qword ptr [30h]" \
    "$("$vudu" decode --isa classic --mode 64 65 48 8B 04 25 30 00 00 00)"

# Jumps are followed by branch kind, so over the obfuscated fixtures a modern walk lists the same
# addresses, with the same bytes, as a classic one.
addresses_and_bytes() { "$vudu" walk "$@" --color never | sed -E 's/^([0-9A-F]+  [0-9A-F ]*[0-9A-F]) .*/\1/'; }
for exe in "$fixtures"/obfuscated32.exe "$fixtures"/obfuscated64.exe "$src/samples/obfuscated_sample.exe"; do
    same "walk: modern follows as classic ($(basename "$exe"))" "$(addresses_and_bytes "$exe" --isa classic)" \
        "$(addresses_and_bytes "$exe" --isa modern)"
done

finish "isa"
