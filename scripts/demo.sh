#!/bin/sh
# README command 1: installs what is missing, builds, creates the demo
# terminal folder (once) and starts the program on it.
#   scripts/demo.sh [TERMINAL_DIR [pdv options...]]   (default: ./demo-terminal)
set -eu
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
DIR="${1:-$ROOT/demo-terminal}"
[ $# -gt 0 ] && shift

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2 --target pdv pdvctl
if [ ! -f "$DIR/Dados/DADOS.GDB" ]; then
  build/pdvctl demo "$DIR"
else
  echo "Usando o terminal de demonstração existente em $DIR"
fi
exec build/pdv --terminal "$DIR" "$@"
