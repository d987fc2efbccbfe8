#!/bin/sh
# README command 1: installs what is missing, builds, creates the demo
# terminal folder (once) and starts the program on it.
#   scripts/demo.sh [TERMINAL_DIR] [pdv options...]   (default: ./demo-terminal)
# An argument that starts with "-" is an option for the program, never the
# folder: `scripts/demo.sh --medir-inicio` starts the default demo terminal
# with that option. The folder may also be given as --terminal DIR; a
# relative folder is taken from where the script was called.
# PDV_DEMO_ENSAIO=1 only shows the folder and the program's options, then
# stops (nothing is installed, built or created).
set -eu
CHAMADO_EM="$(pwd)"
cd "$(dirname "$0")/.."
ROOT="$(pwd)"

DIR=""
pasta() {
  if [ -n "$DIR" ]; then
    echo "demo.sh: mais de uma pasta de terminal: $DIR e $1" >&2
    exit 2
  fi
  DIR="$1"
}
# One pass over the arguments: the folder is taken out, everything else is
# appended again, in order, for the program.
n=$#
while [ "$n" -gt 0 ]; do
  arg="$1"
  shift
  n=$((n - 1))
  case "$arg" in
    --terminal)
      if [ "$n" -eq 0 ]; then
        echo "demo.sh: --terminal sem a pasta" >&2
        exit 2
      fi
      pasta "$1"
      shift
      n=$((n - 1))
      ;;
    --terminal=*) pasta "${arg#--terminal=}" ;;
    -*) set -- "$@" "$arg" ;;
    "") ;;
    *)
      if [ -z "$DIR" ]; then
        pasta "$arg"
      else
        set -- "$@" "$arg"
      fi
      ;;
  esac
done
case "$DIR" in
  "") DIR="$ROOT/demo-terminal" ;;
  /*) ;;
  *) DIR="$CHAMADO_EM/$DIR" ;;
esac

if [ "${PDV_DEMO_ENSAIO:-0}" = 1 ]; then
  echo "pasta: $DIR"
  for arg in "$@"; do
    echo "opção: $arg"
  done
  exit 0
fi

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2 --target pdv pdvctl
if [ ! -f "$DIR/Dados/DADOS.GDB" ]; then
  build/pdvctl demo "$DIR"
else
  echo "Usando o terminal de demonstração existente em $DIR"
fi
exec build/pdv --terminal "$DIR" "$@"
