#!/usr/bin/env bash
# Fetches the embedded assets into vendor/: the Lucide icons the program draws (made white so a
# tint multiplies into exactly the tint colour), the Geist fonts and DejaVu Sans,
# each with its licence. Run it again to refresh them; the results are committed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
icons_out="$root/vendor/icons/lucide"
fonts_out="$root/vendor/fonts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

old=0.451.0
new=1.41.0
geist=1.10.0
# Three icons come from the newer release; every other one from the older.
newer_icons=(undo-2 shield-x history)
icons=(
  app-window archive archive-restore arrow-down arrow-left arrow-right arrow-right-left arrow-up
  check chevron-down chevron-left chevron-right chevron-up circle-check circle-help clock copy
  corner-down-right corner-left-up download ellipsis eye eye-off file-archive file-code file-cog
  file-down file-lock file-pen-line file-plus file-text film filter fingerprint folder
  folder-git-2 folder-open folder-plus git-compare-arrows globe grid-2x2 hard-drive history house
  image info key-round keyboard languages layout-grid list list-ordered loader-circle lock moon
  music panel-left panel-left-open panel-right pause pencil pencil-ruler pin play plug plus
  replace rotate-cw save scissors search settings shield-alert shield-check shield-x star sun
  sun-moon terminal trash-2 triangle-alert type undo-2 unlock unplug x zoom-in zoom-out
)
# Names that the older release ships only as aliases of another icon's file.
declare -A alias_of=([unlock]=lock-open)

unpack() { # package version folder
  (cd "$work" && npm pack --silent "$1@$2" >/dev/null)
  mkdir -p "$work/$3"
  tar xzf "$work/$1-$2.tgz" -C "$work/$3"
}
unpack lucide-static "$old" old
unpack lucide-static "$new" new
unpack geist "$geist" geist

rm -rf "$icons_out"
mkdir -p "$icons_out"
for name in "${icons[@]}"; do
  release=old
  for n in "${newer_icons[@]}"; do [[ $n == "$name" ]] && release=new; done
  file=$name
  [[ $release == old ]] && file=${alias_of[$name]:-$name}
  src="$work/$release/package/icons/$file.svg"
  [[ -f $src ]] || { echo "missing icon $name ($src)" >&2; exit 1; }
  # Every currentColor, the stroke and the few filled dots (key-round), so the whole icon takes the tint.
  sed 's/"currentColor"/"#FFFFFF"/g' "$src" >"$icons_out/$name.svg"
  grep -q 'stroke="#FFFFFF"' "$icons_out/$name.svg" || { echo "no stroke in $name" >&2; exit 1; }
done
count=$(ls "$icons_out"/*.svg | wc -l)
[[ $count -eq ${#icons[@]} ]] || { echo "expected ${#icons[@]} icons, got $count" >&2; exit 1; }
{
  echo "Icons from lucide-static $old, except ${newer_icons[*]} from lucide-static $new,"
  echo "with the stroke colour (and the fill of filled dots) set to #FFFFFF."
  echo
  echo "=== lucide-static $old ==="
  cat "$work/old/package/LICENSE"
  echo
  echo "=== lucide-static $new (with the notice for the icons derived from Feather) ==="
  cat "$work/new/package/LICENSE"
} >"$icons_out/LICENSE"

mkdir -p "$fonts_out"
for face in Geist-Regular Geist-Medium Geist-SemiBold; do
  cp "$work/geist/package/dist/fonts/geist-sans/$face.ttf" "$fonts_out/"
done
for face in GeistMono-Regular GeistMono-Medium; do
  cp "$work/geist/package/dist/fonts/geist-mono/$face.ttf" "$fonts_out/"
done
cp "$work/geist/package/LICENSE.txt" "$fonts_out/LICENSE-Geist.txt"
# DejaVu Sans fills in the symbols Geist lacks (Debian fonts-dejavu-core).
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$fonts_out/"
cp /usr/share/doc/fonts-dejavu-core/copyright "$fonts_out/LICENSE-DejaVu.txt"
echo "assets written: $count icons, $(ls "$fonts_out"/*.ttf | wc -l) fonts"
