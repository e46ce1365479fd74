#!/usr/bin/env bash
# One picture on every core: kastelmo-convert -j 1 and -j 2 against tjbench's
# single-core figure on the 24-megapixel photographs, the 60000 x 20000
# sparse bitmap and a 640 x 480 crop, with peak memory at 1, 2 and 4 threads
# (see bench/strips.py).
#
#   bench/strips.sh [--runs N] [--baseline PATH]
#
# Default: 5 rounds. --baseline names a kastelmo-convert built from before
# the strips ("today"), for the 640 x 480 and batch comparisons.
# KASTELMO_CONVERT=PATH uses a program already built instead of building one
# in build-bench/. The bitmaps and JPEGs go to bench/out/ (not in git).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
baseline=()
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --baseline) baseline=(--baseline "$2"); shift 2 ;;
    *) echo "usage: bench/strips.sh [--runs N] [--baseline PATH]" >&2; exit 2 ;;
  esac
done

scripts/setup.sh mate-backgrounds

source bench/converter.sh

out=bench/out
make_photographs "$out"

if ((${#baseline[@]})) && [ "$(find "$out/batch" -maxdepth 1 -name 'camera*.bmp' 2>/dev/null | wc -l)" -ne 64 ]; then
  echo "making 64 camera-sized bitmaps in $out/batch ..."
  /usr/bin/python3 bench/make_batch_images.py /usr/share/backgrounds/mate/nature "$out/batch"
fi

echo "machine: $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB; load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tjbench: $(dpkg-query -W -f='${Version}' libjpeg-turbo-progs)"
/usr/bin/python3 bench/strips.py "$KASTELMO_CONVERT" "$out" "$runs" "${baseline[@]}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
