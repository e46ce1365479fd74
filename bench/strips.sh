#!/usr/bin/env bash
# One picture on every core: kastelmo-convert -j 1 and -j 2 against tjbench's
# single-core figure on the 24-megapixel photographs, the 60000 x 20000
# sparse bitmap and a 640 x 480 crop, with peak memory at 1, 2 and 4 threads
# (see bench/strips.py).
#
#   bench/strips.sh [--runs N]
#
# Default: 5 rounds. KASTELMO_CONVERT=PATH uses a program already built
# instead of building one in build-bench/. The bitmaps and JPEGs go to
# bench/out/ (not in git).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/strips.sh [--runs N]" >&2; exit 2 ;;
  esac
done

scripts/setup.sh mate-backgrounds

source bench/converter.sh

out=bench/out
if [ ! -s "$out/photo24.bmp" ] || [ ! -s "$out/photo32.bmp" ] || [ ! -s "$out/photo8.bmp" ]; then
  echo "making the 6000x4000 photograph in $out ..."
  /usr/bin/python3 bench/make_images.py /usr/share/backgrounds/mate/nature "$out"
fi

echo "machine: $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB; load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tjbench: $(dpkg-query -W -f='${Version}' libjpeg-turbo-progs)"
/usr/bin/python3 bench/strips.py "$KASTELMO_CONVERT" "$out" "$runs"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
