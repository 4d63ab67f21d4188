#!/usr/bin/env bash
# Peak memory of the read_audio_file command answering a 32 MiB file (the largest it reads) through
# the dispatcher, reply text included. Prints the file and reply sizes and the growth of the peak
# resident memory over the call. A measurement, not a test.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-pipeline}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ninja -C "$build" bench_read_audio_file_peak >/dev/null
"$build/bench_read_audio_file_peak" "$work"
