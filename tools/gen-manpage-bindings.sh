#!/bin/sh
# Rewrites the generated binding section of the manual page from the output
# of the bindings tool (built from config.cpp), in place.
# usage: tools/gen-manpage-bindings.sh BINDINGS-TOOL [PAGE]
set -eu
tool=${1:?usage: gen-manpage-bindings.sh BINDINGS-TOOL [PAGE]}
page=${2:-$(dirname "$0")/../packaging/zolt-quov.1}
begin='.\" BEGIN GENERATED BINDINGS'
end='.\" END GENERATED BINDINGS'

grep -qxF "$begin" "$page" && grep -qxF "$end" "$page" || {
    echo "gen-manpage-bindings: $page lacks the generated section markers" >&2
    exit 1
}
section=$(mktemp)
new=$(mktemp)
trap 'rm -f "$section" "$new"' EXIT
"$tool" >"$section"
# Through the environment: awk -v would eat the backslashes of the markers.
begin=$begin end=$end section=$section awk '
    $0 == ENVIRON["begin"] { print; while ((getline line < ENVIRON["section"]) > 0) print line; skip = 1; next }
    $0 == ENVIRON["end"] { skip = 0 }
    !skip { print }
' "$page" >"$new"
cat "$new" >"$page"
