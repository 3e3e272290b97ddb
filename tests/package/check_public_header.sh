#!/usr/bin/env bash
# Checks that the public header declares exactly the functions the library
# exports: every function its files declare is a defined dynamic symbol of
# the library, and every symbol the library exports is declared there. The
# compiler lists the declarations (-aux-info), nm the exports.
#
#   check_public_header.sh INCLUDE_DIR LIBRARY [CC]
#
# INCLUDE_DIR holds vexacodec/vexacodec.h (a build's include folder, or
# /usr/include); prints what differs and exits non-zero when anything does.
set -euo pipefail
include=$1
library=$2
cc=${3:-cc}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '#include <vexacodec/vexacodec.h>\nint main(void) { return 0; }\n' >"$work/host.c"
"$cc" -I"$include" -aux-info "$work/declarations" -fsyntax-only "$work/host.c"
# Lines "/* FILE:LINE:NC */ extern TYPE NAME (ARGS);" for the header's files.
sed -n "s|^/\* $include/vexacodec/[^ ]* \*/ *\(.*[^A-Za-z0-9_]\)\([A-Za-z_][A-Za-z0-9_]*\) (.*|\2|p" \
  "$work/declarations" | sort -u >"$work/declared"
nm -D --defined-only "$library" | awk '$2 ~ /^[TW]$/ {print $3}' | sed 's/@.*//' | sort -u >"$work/exported"

status=0
if [ ! -s "$work/declared" ]; then
  echo "public header: no function declared in $include/vexacodec"
  status=1
fi
missing=$(comm -23 "$work/declared" "$work/exported")
undeclared=$(comm -13 "$work/declared" "$work/exported")
if [ -n "$missing" ]; then
  echo "public header: declared, not exported by $library:" $missing
  status=1
fi
if [ -n "$undeclared" ]; then
  echo "public header: exported by $library, not declared:" $undeclared
  status=1
fi
[ $status -eq 0 ] && echo "public header: declares $(paste -sd' ' "$work/declared"), the library's exports"
exit $status
