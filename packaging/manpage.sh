#!/bin/sh
# Writes vudu.1.gz with help2man, from the help of vudu and of each of its commands (man-help.sh), so
# that the page says what the program says.
# usage: manpage.sh VUDU HELP2MAN OUT.1.gz
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# help2man runs one program, with --help and --version, and names the page after it.
printf '#!/bin/sh\nexec sh "%s/man-help.sh" "%s" "$@"\n' "$here" "$1" >"$work/vudu"
chmod +x "$work/vudu"
"$2" --no-info --include "$here/vudu.h2m" --output "$work/vudu.1" "$work/vudu"
# A command's heading opens a subsection of its own.
sed -E -e 's/^vudu ([a-z-]+):$/.SS "vudu \1"/' -e 's/^\.SS "commands:"$/.SS Commands/' "$work/vudu.1" |
  gzip -9n >"$3"
