#!/bin/sh
# What help2man reads to write vudu.1: `vudu --help` of the program and of every command it lists,
# turned into the layout help2man knows. All usage lines go first, as the synopsis ("Usage:", then
# "or:"); each command's own text follows under a "vudu COMMAND:" heading.
# usage: man-help.sh VUDU --help | --version
set -eu
vudu=$1
[ "${2-}" = --version ] && exec "$vudu" --version

# The commands, as `vudu --help` lists them under "commands:".
commands=$("$vudu" --help | awk '/^commands:/ { on = 1; next } on && /^ *$/ { exit } on { print $1 }')

# The usage block at the head of a help text, one form a line: a wrapped form joins the line before.
usages() {
  awk 'NR == 1 { sub(/^usage: /, "") ; line = $0; next }
       /^ *$/ { exit }
       /^ +vudu / { print line; sub(/^ +/, ""); line = $0; next }
       { sub(/^ +/, " "); line = line $0 }
       END { print line }'
}
# A help text without its usage block, each option on one line ("  --opt ARG  description"), as
# help2man reads options.
body() {
  awk 'function flush() {
         if (opt != "") print "  " opt (desc != "" ? "  " desc : "")
         opt = desc = ""
       }
       !on { if ($0 ~ /^ *$/) on = 1; next }
       /^  -/ { flush(); sub(/^ +/, ""); opt = $0; if (match(opt, /  +/)) { desc = substr(opt, RSTART + RLENGTH); opt = substr(opt, 1, RSTART - 1) }; next }
       opt != "" && /^   +[^ ]/ { sub(/^ +/, ""); desc = desc (desc != "" ? " " : "") $0; next }
       { flush(); print }
       END { flush() }'
}

{
  for c in $commands; do "$vudu" "$c" --help | usages; done
  "$vudu" --help | usages | grep -v -e '<command>'
} | awk 'NR == 1 { print "Usage: " $0; next } { print "  or:  " $0 }'
echo
"$vudu" --help | body | grep -v "^Run 'vudu <command> --help'"
for c in $commands; do
  echo
  echo "vudu $c:"
  echo
  "$vudu" "$c" --help | body
done
