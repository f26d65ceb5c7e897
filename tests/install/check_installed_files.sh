#!/usr/bin/env bash
# Installs a built tree under a scratch prefix, as the README does, and checks
# what a user then has: the five programs, which answer --version, and a
# manual page for each, made from its --help text, that man opens; and with
# MPI, the program of the ranks, which catfield starts under mpirun.
set -euo pipefail
build="$1"
version="$2"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null

status=0
fail() {
  echo "FAILED: $*" >&2
  status=1
}
for program in catfield catfield-estimate catfield-report catfield-export catfield-import; do
  [[ -x "$prefix/bin/$program" ]] || { fail "$prefix/bin/$program is not installed"; continue; }
  answer="$("$prefix/bin/$program" --version)"
  [[ "$answer" == "$program $version" ]] || fail "$program --version says \"$answer\""
  page="$prefix/share/man/man1/$program.1"
  [[ -f "$page" ]] || { fail "no manual page $page"; continue; }
  # The page carries the program's version and the options of its --help.
  grep -q "^\.TH \"\?${program^^}\"\? .*$version" "$page" || fail "$page: no title line of $version"
  text="$(MANWIDTH=100 man -l "$page" 2>/dev/null | col -b)"
  for option in "-C DIR" "--version"; do
    grep -qF -- "$option" <<< "$text" || fail "$page: no \"$option\" in the rendered page"
  done
done

# catfield itself links no MPI library; a build with MPI installs the program
# of the ranks where catfield looks for it, and catfield under mpirun runs it.
if ldd "$prefix/bin/catfield" 2> /dev/null | grep -q libmpi; then
  fail "$prefix/bin/catfield links MPI"
fi
if [[ -x "$build/src/catfield-mpi" ]]; then
  ranks="$prefix/libexec/catfield/catfield-mpi"
  [[ -x "$ranks" ]] || fail "$ranks is not installed"
  if command -v mpirun > /dev/null; then
    answer="$(cd "$prefix" && OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
      mpirun -q --oversubscribe -np 2 "$prefix/bin/catfield" --version 2>&1)" ||
      fail "catfield under mpirun: $answer"
    [[ "$answer" == "catfield $version" ]] || fail "catfield under mpirun says \"$answer\""
  fi
fi
exit "$status"
