#!/usr/bin/env bash
# Ten minutes (BENCH_SECONDS) of 48 kHz stereo microphone and system audio through the processing
# loop, beside sox mixing, down-mixing and converting the same files to 16 kHz mono 16-bit, both
# pinned to one core. Prints both times, the loop's real-time factor, its peak memory growth and
# the ratio sox time / loop time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-pipeline}
seconds=${BENCH_SECONDS:-600}
core=${BENCH_CORE:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ninja -C "$build" bench_recording_pipeline >/dev/null

sox -n -r 48000 -c 2 -b 16 "$work/mic.wav" synth "$seconds" sine 440 sine 660 vol 0.6
sox -n -r 48000 -c 2 -b 16 "$work/sys.wav" synth "$seconds" pinknoise pinknoise vol 0.4

t0=$(date +%s.%N)
taskset -c "$core" sox -m -v 0.7 "$work/mic.wav" -v 0.3 "$work/sys.wav" -r 16000 -c 1 -b 16 "$work/out.wav" rate -q
t1=$(date +%s.%N)

PEXALO_BENCH_MIC="$work/mic.wav" PEXALO_BENCH_SYS="$work/sys.wav" \
  taskset -c "$core" "$build/bench_recording_pipeline" --benchmark_format=json >"$work/bench.json"

python3 - "$work/bench.json" "$t0" "$t1" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
run = report["benchmarks"][0]
if run.get("error_occurred"):
    sys.exit("benchmark failed: " + run.get("error_message", ""))
loop_s = run["real_time"] / 1000.0  # milliseconds
sox_s = float(sys.argv[3]) - float(sys.argv[2])
audio = run["audio_seconds"]
print(f"audio: {audio:.1f} s of 48 kHz stereo microphone + system audio")
print(f"sox:   {sox_s:.3f} s ({audio / sox_s:.0f}x real time)")
print(f"loop:  {loop_s:.3f} s ({audio / loop_s:.0f}x real time), peak memory growth {run['peak_rss_growth_mb']:.1f} MB,"
      f" {int(run['chunk_samples'])} samples in chunks")
print(f"ratio (sox time / loop time): {sox_s / loop_s:.2f}")
PY
