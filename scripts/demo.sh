#!/bin/sh
# Demo: receive a two-page fax from the simulated modem with quilo over RFC 2217.
#   sh scripts/demo.sh BUILD_DIR
# Starts quilo-sim on loopback, runs "quilo /p:0 /w:<dir>" against it, shows quilo's console
# and says where the fax file is. Leaves no process running, whatever happens.
set -eu

build=${1:-build}
bin=$(cd "$build/bin" && pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/quilo-demo.XXXXXX")
fax_dir="$out/fax"
mkdir -p "$fax_dir"
sim_pid=""

cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# The simulator prints "PORT <n>" once it listens; a FIFO lets us read that line at once.
mkfifo "$out/sim.out"
"$bin/quilo-sim" --builtin-pages 2 --timeout 60 --transcript "$out/transcript.jsonl" \
  >"$out/sim.out" 2>"$out/sim.err" &
sim_pid=$!
exec 3<"$out/sim.out"
port=""
if read -r word value <&3 && [ "$word" = PORT ]; then port=$value; fi
exec 3<&-
if [ -z "$port" ]; then
  echo "demo: quilo-sim did not start:" >&2
  cat "$out/sim.err" >&2
  exit 1
fi

echo "== quilo-sim: simulated fax modem with a two-page fax, rfc2217://127.0.0.1:$port"
echo "== QUILO_COM1=rfc2217://127.0.0.1:$port quilo /p:0 /w:$fax_dir/"
echo
status=0
QUILO_COM1="rfc2217://127.0.0.1:$port" "$bin/quilo" /p:0 "/w:$fax_dir/" </dev/null || status=$?
echo
wait "$sim_pid" 2>/dev/null || true
sim_pid=""

fax=$(ls "$fax_dir" | head -n 1)
if [ -z "$fax" ]; then
  echo "demo: no fax file was received (quilo exit code $status)" >&2
  exit 1
fi
echo "== quilo exit code: $status"
echo "== fax file: $fax_dir/$fax ($(wc -c <"$fax_dir/$fax") bytes)"
# The body must be exactly the pages the modem sent: the same pages written without a call.
"$bin/quilo-sim" --builtin-pages 2 --write-fax "$out/sent.fax"
tail -c +17 "$out/sent.fax" >"$out/sent.body"
if tail -c +17 "$fax_dir/$fax" | cmp -s - "$out/sent.body"; then
  echo "== its body is byte for byte the two pages quilo-sim sent"
else
  echo "demo: the fax file body differs from the pages quilo-sim sent" >&2
  exit 1
fi
echo "== transcript of the call: $out/transcript.jsonl"
echo "$fax_dir/$fax" >"$out/fax-file"

# Look at it: one PNG per page and a PDF of the whole fax.
echo
"$bin/quilo-convert" --format png -o "$out/" "$fax_dir/$fax"
"$bin/quilo-convert" --format pdf -o "$out/" "$fax_dir/$fax"
echo "== view the fax: the PNG pages and the PDF above, in $out/"
