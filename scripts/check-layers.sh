#!/usr/bin/env bash
# Fails when a source file includes a header of a layer it must not build on.
# The layers of src/ and what each may include:
#   core   <- core
#   input  <- core, input
#   engine <- core, input, engine
#   output <- core, input, output
#   driver <- every layer
# The companion tools under tools/ may include core, input, output and the
# tools' own folders, never engine or driver.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [core]="core"
  [input]="core input"
  [engine]="core input engine"
  [output]="core input output"
  [driver]="core input engine output driver"
  [tools]="core input output"
)
layers=" core input engine output driver "

# Prints "file:line:layer" for every include of a header under a folder of src/.
list_layer_includes() {
  git ls-files -- 'src/*.h' 'src/*.cpp' 'tools/*.h' 'tools/*.cpp' |
    xargs -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][a-z_]+/' |
    sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([a-z_]+)\/.*/\1:\2:\3/'
}

failures=0
checked=0
while IFS=: read -r file line target; do
  [[ "$layers" == *" $target "* ]] || continue  # a tool's own folder or a library
  case "$file" in
    src/*) layer="${file#src/}"; layer="${layer%%/*}" ;;
    tools/*) layer=tools ;;
  esac
  checked=$((checked + 1))
  if [[ " ${allowed[$layer]:-} " != *" $target "* ]]; then
    allowed_list="${allowed[$layer]:-}"
    allowed_list="${allowed_list// /, }"
    include="$(sed -n "${line}p" "$file" | sed -E 's/^[[:space:]]+//')"
    echo "$file:$line: $include: $layer may include only ${allowed_list:-nothing of src}" >&2
    failures=$((failures + 1))
  fi
done < <(list_layer_includes)

if ((failures > 0)); then
  echo "check-layers: $failures include(s) against the direction of the layers" >&2
  exit 1
fi
echo "check-layers: $checked includes between layers, all in the allowed direction"
