#!/usr/bin/env bash
# Start to first frame of the real programs: each is started RUNS times (7 unless given) from the build
# tree on an X server of its own, with a probe preloaded that ends it as soon as its first frame is
# presented; prints every run and the median, in seconds. Usage: scripts/first-frame.sh <build dir> [runs]
set -uo pipefail

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: scripts/first-frame.sh <build dir> [runs]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
runs=${2:-7}
probe="$build/bench/app/first_frame_probe.so"
[ -f "$probe" ] || { echo "first-frame: no probe at $probe (build the target ef_first_frame_probe)" >&2; exit 1; }

scratch=$(mktemp -d /tmp/ef-first-frame-XXXXXX)
mkdir -m 700 "$scratch/runtime"
display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 50); do
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done

status=0
cd "$build"
for program in emberfold-gl emberfold-d3d12; do
  [ -x "./$program" ] || continue
  times=()
  for _ in $(seq "$runs"); do
    t=$(EF_PROBE_T0=$(date +%s.%N) DISPLAY=$display XDG_RUNTIME_DIR="$scratch/runtime" LD_PRELOAD="$probe" \
        timeout 30 "./$program" 2>&1 | sed -n 's/^first frame: \([0-9.]*\) s$/\1/p')
    if [ -z "$t" ]; then
      echo "first-frame: $program presented no frame" >&2
      status=1
      continue
    fi
    times+=("$t")
  done
  [ ${#times[@]} -gt 0 ] || continue
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo "$program: median $median s over ${#times[@]} runs (${times[*]})"
done
exit $status
