# Sourced by the command-line test scripts: arguments, a scratch folder and the failure count.
# usage (first lines of a script): source "$(dirname "$0")/../support/cli_harness.sh" "$@"
vudu="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
src="$2"
failures=0
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fixtures="$src/tests/fixtures"

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
same() {  # name expected actual
    [ "$2" == "$3" ] || { fail "$1"; diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") >&2; }
}
finish() {  # finish NAME: the script's exit status and its one-line summary
    [ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
    echo "$1: ok"
}
