# Sourced by the benchmark scripts: sets KASTELMO_CONVERT to the command-line
# program, built in build-bench/ (release, no window, no tests) unless the
# caller already named one, and gives make_photographs.
if [ -z "${KASTELMO_CONVERT:-}" ]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKASTELMO_GUI=OFF -DKASTELMO_TESTS=OFF >/dev/null
  cmake --build build-bench --target kastelmo-convert >/dev/null
  KASTELMO_CONVERT=build-bench/cli/kastelmo-convert
fi

# make_photographs OUT: the 6000 x 4000 photograph as 24-, 32- and 8-bit
# bitmaps in OUT (photo24.bmp, photo32.bmp, photo8.bmp), made once from the
# wallpaper package's picture (scripts/setup.sh mate-backgrounds).
make_photographs() {
  local out=$1
  if [ ! -s "$out/photo24.bmp" ] || [ ! -s "$out/photo32.bmp" ] || [ ! -s "$out/photo8.bmp" ]; then
    echo "making the 6000x4000 photograph in $out ..."
    /usr/bin/python3 bench/make_images.py /usr/share/backgrounds/mate/nature "$out"
  fi
}
