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
# wallpaper package's picture (scripts/setup.sh mate-backgrounds), and read
# into the page cache as a file on disk is read the first time (see
# cache_as_read_from_disk).
make_photographs() {
  local out=$1
  if [ ! -s "$out/photo24.bmp" ] || [ ! -s "$out/photo32.bmp" ] || [ ! -s "$out/photo8.bmp" ]; then
    echo "making the 6000x4000 photograph in $out ..."
    /usr/bin/python3 bench/make_images.py /usr/share/backgrounds/mate/nature "$out"
  fi
  cache_as_read_from_disk "$out"/photo24.bmp "$out"/photo32.bmp "$out"/photo8.bmp
}

# cache_as_read_from_disk FILE...: each file's pages dropped from the page
# cache and read back in one sequential pass, so that every tool of a
# benchmark reads it from the cache as it holds a file read from disk. A
# file just written by a program sits in the cache in the small pieces it
# was written in, and reading it costs the kernel about twice as much (the
# 72 MB photograph: 17 ms, against 9 ms once read back from disk), which
# would weigh on every tool that reads the file itself and not on tjbench's
# figure, taken from memory.
cache_as_read_from_disk() {
  /usr/bin/python3 - "$@" <<'PYTHON'
import os, sys
for name in sys.argv[1:]:
    fd = os.open(name, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        while os.read(fd, 1 << 22):
            pass
    finally:
        os.close(fd)
PYTHON
}
