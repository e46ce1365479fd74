#!/usr/bin/env bash
# The batch benchmark: kastelmo-convert -j 2 and -j 1 over 64 camera-sized
# bitmaps (2 megapixels; 24-, 32- and 8-bit), against `xargs -P 2` over
# `cjpeg -baseline` and ImageMagick's `mogrify -format jpg` (see README.md,
# "Benchmark", "Batches").
#
#   bench/batch.sh [--runs N] [--quality Q]...
#
# Defaults: 5 runs, qualities 100 and 75. KASTELMO_CONVERT=PATH uses a program
# already built instead of building one in build-bench/. The bitmaps and
# JPEGs go to bench/out/batch/ (not in git).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
qualities=()
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --quality) qualities+=("$2"); shift 2 ;;
    *) echo "usage: bench/batch.sh [--runs N] [--quality Q]..." >&2; exit 2 ;;
  esac
done
((${#qualities[@]})) || qualities=(100 75)

scripts/setup.sh mate-backgrounds

source bench/converter.sh

out=bench/out/batch
if [ "$(find "$out" -maxdepth 1 -name 'camera*.bmp' 2>/dev/null | wc -l)" -ne 64 ]; then
  echo "making 64 camera-sized bitmaps in $out ..."
  /usr/bin/python3 bench/make_batch_images.py /usr/share/backgrounds/mate/nature "$out"
fi

echo "machine: $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB; load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "cjpeg: $(dpkg-query -W -f='${Version}' libjpeg-turbo-progs), ImageMagick: $(dpkg-query -W -f='${Version}' imagemagick)"
/usr/bin/python3 bench/batch.py "$KASTELMO_CONVERT" "$out" "$runs" "${qualities[@]}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
