#!/bin/sh
# Makes kastelmo-convert's manual page from its --help and --version, so that
# the page and the help cannot drift apart:
#  - help2man formats the help's synopsis, description and options;
#  - the help's "Exit status:" paragraph becomes the section EXIT STATUS, and
#    its "Examples:" paragraph the section EXAMPLES, set without filling or
#    justification and with every character escaped, so that each line comes
#    out of man exactly as the help writes it and can be copied;
#  - SEE ALSO names the window program and the tools the help refers to.
#
# Usage: make_manpage.sh PROGRAM HELP2MAN NAME OUTPUT
# (PROGRAM: the built kastelmo-convert; NAME: the page's one-line description;
# OUTPUT: the page, kastelmo-convert.1.)
set -eu
program=$1
help2man=$2
name=$3
output=$4

work=$output.parts
rm -rf "$work"
mkdir -p "$work/bin"
"$program" --help >"$work/help.full"
"$program" --version >"$work/version"

# The help in three parts: the two paragraphs above, and the rest.
awk -v work="$work" '
  $0 == "Exit status:" { part = "exit"; next }
  $0 == "Examples:" { part = "examples"; next }
  $0 == "" && part != "" { part = ""; next }
  part == "" { print > (work "/help") }
  part != "" { print > (work "/" part) }
' "$work/help.full"
for part in exit examples; do
  [ -s "$work/$part" ] || { echo "make_manpage.sh: the help has no paragraph \"$part\"" >&2; exit 1; }
done

# Text as troff sets it literally: backslashes, hyphens, quotes, accents and
# a leading dot or apostrophe escaped (groff would otherwise make typographic
# characters of some, or read a request).
literal() {
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/'/\\\\(aq/g" -e 's/`/\\(ga/g' -e 's/\^/\\(ha/g' -e 's/~/\\(ti/g' \
    -e 's/^[.]/\\\&./'
}

{
  # Each status is "  N  text", continued on lines indented further.
  echo '[EXIT STATUS]'
  sed -e 's/^ *//' "$work/exit" | literal | awk '
    /^[0-9]+  / { status = $1; sub(/^[0-9]+ +/, ""); print ".TP"; print ".B " status }
    { print }'
  echo '[EXAMPLES]'
  echo '.EX'
  sed -e 's/^  //' "$work/examples" | literal
  echo '.EE'
  echo '[SEE ALSO]'
  echo '.BR kastelmo (1),'
  echo '.BR cjpeg (1),'
  echo '.BR parallel (1)'
} >"$work/include"

# help2man runs a program for the help and the version: one that answers
# with the parts kept.
cat >"$work/bin/kastelmo-convert" <<EOF
#!/bin/sh
case "\$1" in
  --help) exec cat "$work/help" ;;
  --version) exec cat "$work/version" ;;
esac
exit 2
EOF
chmod +x "$work/bin/kastelmo-convert"
"$help2man" --no-info --section=1 --name="$name" --include="$work/include" --output="$output" \
  "$work/bin/kastelmo-convert"
rm -rf "$work"
