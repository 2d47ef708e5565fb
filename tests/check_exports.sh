#!/usr/bin/env bash
# Checks that each shared library exports only its interface:
#   check_exports.sh PLUGIN HOST SIBLINGS
set -euo pipefail
plugin=$1 host=$2 siblings=$3
status=0

# Prints the library's defined dynamic symbols (demangled) that do not match the pattern.
unexpected() {
  nm -D --defined-only -C "$1" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' \
    | grep -vE "$2" || true
}

check() {
  local lib=$1 pattern=$2 extra
  extra=$(unexpected "$lib" "$pattern")
  if [ -n "$extra" ]; then
    echo "$(basename "$lib") exports symbols outside its interface:"
    echo "$extra" | head -n 20
    status=1
  fi
}

check "$plugin" '^(Register_Kestrava|tq::cpl::msn::KestravaPlanner::.*|(vtable|typeinfo|typeinfo name) for tq::cpl::msn::KestravaPlanner)$'
check "$host" '^(tq::cpl::msn::.*|(vtable|typeinfo|typeinfo name) for tq::cpl::msn::.*)$'
check "$siblings" '^(Register_Dovetail|Register_Quillon)$'

# The registration entry must be reachable under its plain C name.
nm -D --defined-only "$plugin" | grep -qE ' T Register_Kestrava$' \
  || { echo "Register_Kestrava is not exported unmangled"; status=1; }
[ $status -eq 0 ] && echo "exports: only the interfaces"
exit $status
