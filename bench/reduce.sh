#!/usr/bin/env bash
# Colour reduction figures: the benchmark's photograph converted with
# --reduce 8, 4 and 1, each timed against the plain kastelmo run of the same
# bitmap and quality (see README.md, "Benchmark", "Colour reduction").
#
#   bench/reduce.sh [--runs N] [--quality Q]...
#
# The goals: the 8-bit reduction of the 24-megapixel photograph adds at most
# one plain run's time (ratio <= 2.0), the 4- and 1-bit ones less.
# Options and KASTELMO_CONVERT are passed on to bench/run.sh.
set -euo pipefail
exec "$(dirname "$0")/run.sh" --reduce 8 --reduce 4 --reduce 1 "$@"
