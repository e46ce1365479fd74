#!/usr/bin/env bash
# The benchmark: kastelmo-convert against cjpeg and ImageMagick on one
# 24-megapixel photograph stored as 24-, 32- and 8-bit bitmaps, then the
# streaming figures: a 60000 x 20000 bitmap (a 3.6 GB sparse file) and
# run-length files of huge pictures (see README.md, "Benchmark").
#
#   bench/run.sh [--runs N] [--quality Q]... [--reduce none|1|4|8|15|16|24|32]...
#
# Defaults: 5 runs, qualities 75 and 100. Each --reduce adds a kastelmo run with
# that colour reduction, timed against the plain run. KASTELMO_CONVERT=PATH
# uses a program already built instead of building one in build-bench/.
# The bitmaps and JPEGs go to bench/out/ (not in git).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
qualities=()
reduces=()
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --quality) qualities+=("$2"); shift 2 ;;
    --reduce) reduces+=(--reduce "$2"); shift 2 ;;
    *) echo "usage: bench/run.sh [--runs N] [--quality Q]... [--reduce N]..." >&2; exit 2 ;;
  esac
done
((${#qualities[@]})) || qualities=(75 100)

# The reference tools, GNU time and Pillow come with the project's packages;
# the photographs with a wallpaper package.
scripts/setup.sh mate-backgrounds

source bench/converter.sh

out=bench/out
make_photographs "$out"

echo "machine: $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB; load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "cjpeg: $(dpkg-query -W -f='${Version}' libjpeg-turbo-progs), ImageMagick: $(dpkg-query -W -f='${Version}' imagemagick)"
/usr/bin/python3 bench/measure.py "$KASTELMO_CONVERT" "$out" "$runs" "${qualities[@]}" "${reduces[@]}"
echo
echo "streaming (bitmaps in $out/streaming; the 3.6 GB one is sparse):"
/usr/bin/python3 bench/streaming.py "$KASTELMO_CONVERT" "$out" "$runs"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
