# Sourced by the benchmark scripts: sets KASTELMO_CONVERT to the command-line
# program, built in build-bench/ (release, no window, no tests) unless the
# caller already named one.
if [ -z "${KASTELMO_CONVERT:-}" ]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKASTELMO_GUI=OFF -DKASTELMO_TESTS=OFF >/dev/null
  cmake --build build-bench --target kastelmo-convert >/dev/null
  KASTELMO_CONVERT=build-bench/cli/kastelmo-convert
fi
