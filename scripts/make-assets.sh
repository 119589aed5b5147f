#!/usr/bin/env bash
# Generates the page's artwork in WebUI/img from nothing but ImageMagick's own noise,
# gradients and drawing primitives (fixed seeds, so a re-run gives the same pictures),
# and derives the seven-segment display face in WebUI/fonts from Debian's fonts-dseg.
# The generated files are committed: the build itself needs no image tools.
#
#   background.jpg  2440 x 2016 progressive JPEG, olive-dark brushed metal with a vignette
#   plate.png        128 x 128  opaque, seamless panel-metal tile (drawn at 64 x 64)
#   knob.png          69 x 69   round knob face with alpha, turned-metal rings, lit from the top
#   screw.png         64 x 64   slotted panel screw with alpha (drawn at 16 x 16)
#   logo.png        1009 x 374  the "MERAXTOR" wordmark with alpha
#   fonts/digital-7.ttf          the seven-segment display face (narrowed DSEG7) + its licence
#
# Usage: scripts/make-assets.sh            (writes into the repository's WebUI folder)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
img=$here/WebUI/img
fonts=$here/WebUI/fonts
mkdir -p "$img" "$fonts"

command -v convert >/dev/null || { echo "make-assets: ImageMagick's convert is needed" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Deterministic PNG output: no time stamps or other chunks that change from run to run.
png_opts=(-define png:exclude-chunks=date,time,tIME -strip)

font_file() { fc-match -f '%{file}' "$1"; }

# --- background.jpg ----------------------------------------------------------------------
# Brushed metal: random grey noise smeared horizontally, tinted olive, darkened towards the
# edges. Rendered at half size and enlarged, which keeps the grain soft and the file small.
convert -size 1220x1008 xc:gray50 -seed 11 +noise Random -colorspace Gray \
    -virtual-pixel tile -motion-blur 0x40+0 -motion-blur 0x40+180 \
    -level 38%,62% \
    \( -size 1220x1008 xc:gray50 -seed 12 +noise Random -colorspace Gray -blur 0x24 -auto-level +level 38%,62% \) \
    -compose Overlay -composite \
    "$tmp/bg-grain.png"
convert "$tmp/bg-grain.png" \
    \( -size 1220x1008 xc:'#34362a' \) +swap -compose SoftLight -composite \
    \( -size 1220x1008 radial-gradient:'#ffffff'-'#6a6a6a' -gravity center -crop 1220x1008+0+0 +repage \) \
    -compose Multiply -composite \
    -resize 2440x2016! \
    -sampling-factor 4:2:0 -interlace JPEG -quality 72 -strip \
    "$img/background.jpg"

# --- plate.png ---------------------------------------------------------------------------
# Seamless: every filter runs with tiled virtual pixels, so the right edge continues the left.
convert -size 128x128 xc:gray50 -seed 21 +noise Random -colorspace Gray \
    -virtual-pixel tile -motion-blur 0x12+0 -motion-blur 0x12+180 -level 12%,88% \
    \( -size 128x128 xc:gray50 -seed 22 +noise Random -colorspace Gray \
       -virtual-pixel tile -blur 0x6 -auto-level +level 40%,60% \) \
    -compose Overlay -composite \
    \( -size 128x128 xc:'#4c4d3a' \) +swap -compose SoftLight -composite \
    -alpha off -depth 8 "${png_opts[@]}" PNG24:"$img/plate.png"

# --- knob.png ----------------------------------------------------------------------------
# Turned metal: fine concentric rings, the two-lobed sheen of a turned face and a top-lit
# fall-off, tinted olive, with a bevelled rim, cut to a disc.
k=69; c=34
convert -size ${k}x${k} xc:gray50 \
    -fx "rad=hypot(i-$c,j-$c); ang=atan2(j-$c,i-$c); 0.5 - 0.3*j/h + 0.035*sin(rad*2.9) + 0.02*sin(rad*7.3) + 0.1*cos(2*ang+0.9)" \
    +level-colors "#0e0f0a","#c9c7b0" \
    -fill none -strokewidth 2 \
    -stroke 'rgba(255,255,235,0.35)' -draw "ellipse $c,$c 32,32 190,350" \
    -stroke 'rgba(0,0,0,0.6)' -draw "ellipse $c,$c 32,32 10,170" \
    -stroke 'rgba(0,0,0,0.35)' -strokewidth 1 -draw "ellipse $c,$c 27,27 0,360" \
    \( -size ${k}x${k} xc:black -fill white -draw "circle $c,$c $c,1" \) \
    -alpha off -compose CopyOpacity -composite -depth 8 \
    "${png_opts[@]}" PNG32:"$img/knob.png"

# --- screw.png ---------------------------------------------------------------------------
# A domed head lit from the top left with one slot across it, over a soft ring of shade.
convert -size 64x64 xc:none \
    -fill 'rgba(0,0,0,0.5)' -draw "circle 32,34 32,4" -blur 0x2 \
    \( -size 56x56 radial-gradient:'#a9a894'-'#2c2d24' -roll -9-9 \
       -fill none -strokewidth 1.5 -stroke 'rgba(0,0,0,0.55)' -draw "circle 28,28 28,1.5" \
       -stroke '#15160f' -strokewidth 5 -draw "stroke-linecap round line 12,38 44,18" \
       -stroke 'rgba(255,255,235,0.22)' -strokewidth 1.2 -draw "line 14,42 46,22" \
       \( -size 56x56 xc:black -fill white -draw "circle 28,28 28,1" \) \
       -alpha off -compose CopyOpacity -composite \) \
    -geometry +4+4 -compose Over -composite -depth 8 \
    "${png_opts[@]}" PNG32:"$img/screw.png"

# --- logo.png ----------------------------------------------------------------------------
# The wordmark in a narrow bold face across the full width, over a rule broken in the middle
# by a clipped sine (the product's one trick), filled with a light metal gradient and cut
# out of the dark with an engraved shadow.
logo_font=$(font_file 'Liberation Sans Narrow:bold')
sine=$(awk 'BEGIN { for (i = 0; i <= 64; i++) { x = 424 + i * 2.5; y = sin(i / 64 * 2 * 3.14159265) * 1.6;
                    if (y > 1) y = 1; if (y < -1) y = -1; printf "%s%.1f,%.1f ", (i ? "L " : "M "), x, 282 - 26 * y } }')
convert -size 1009x374 xc:none -fill white \
    -font "$logo_font" -pointsize 194 -kerning 14 -gravity center -annotate +0-32 'MERAXTOR' \
    -gravity northwest -draw "rectangle 18,279 404,285" -draw "rectangle 605,279 991,285" \
    -fill none -stroke white -strokewidth 9 -draw "stroke-linejoin round stroke-linecap round path '$sine'" \
    PNG32:"$tmp/logo-mask.png"
convert "$tmp/logo-mask.png" -channel RGB -evaluate set 0 +channel -blur 0x4 \
    -channel A -evaluate multiply 0.8 +channel -roll +3+5 PNG32:"$tmp/logo-shadow.png"
convert -size 1009x374 gradient:'#f6f1da'-'#99947a' "$tmp/logo-mask.png" \
    -compose DstIn -composite PNG32:"$tmp/logo-face.png"
convert "$tmp/logo-shadow.png" "$tmp/logo-face.png" -compose Over -composite \
    "${png_opts[@]}" PNG32:"$img/logo.png"

# --- display font ------------------------------------------------------------------------
# DSEG7 Classic Bold (SIL Open Font License 1.1) narrowed to 66 % of its width, so that a
# 17 px reading such as "-12.3 dBTP" fits a 176 px tile beside its name, with the space
# widened to half a digit. Being a modified version, it is renamed: the licence reserves the
# name "DSEG". The page loads it under the CSS family name "Digital7". Needs fontTools
# (Debian: python3-fonttools); without it the committed font is kept.
font_python=
for py in python3 /usr/bin/python3; do
    if command -v "$py" >/dev/null && "$py" -c 'import fontTools' 2>/dev/null; then font_python=$py; break; fi
done
dseg=$(fc-match -f '%{file}' 'DSEG7 Classic:style=Bold' 2>/dev/null || true)
if [ "$(basename "$dseg")" != DSEG7Classic-Bold.ttf ] || [ -z "$font_python" ]; then
    echo "make-assets: fonts-dseg or fontTools missing; keeping fonts/digital-7.ttf as it is" >&2
else
    "$font_python" - "$dseg" "$fonts/digital-7.ttf" 0.66 <<'PY'
import sys
from fontTools.ttLib import TTFont

src, dst, scale = sys.argv[1], sys.argv[2], float(sys.argv[3])
font = TTFont(src, recalcTimestamp=False)
glyf, hmtx = font["glyf"], font["hmtx"]
for name in font.getGlyphOrder():
    g = glyf[name]
    if g.isComposite():
        for c in g.components:
            c.x = round(c.x * scale)
    elif g.numberOfContours > 0:
        g.coordinates.scale((scale, 1.0))
        g.coordinates.toInt()
    if hasattr(g, "program"):
        g.program.fromBytecode(b"")  # the hints were made for the full width
    g.recalcBounds(glyf)
    adv, lsb = hmtx[name]
    hmtx[name] = (round(adv * scale), g.xMin if g.numberOfContours else round(lsb * scale))

cmap = font.getBestCmap()
digit = hmtx[cmap[ord("0")]][0]
hmtx[cmap[ord(" ")]] = (digit // 2, 0)
if "cvt " in font:
    del font["cvt "]

family, style, version = "Meraxtor Segments", "Regular", "Version 0.46; narrowed 1.0"
names = {
    1: family, 2: style, 3: "MeraxtorSegments-Regular;0.46n", 4: family + " " + style, 5: version,
    6: "MeraxtorSegments-Regular", 19: "-12.3 dBTP",
    10: "A narrowed version of DSEG7 Classic Bold by keshikan, under the SIL Open Font License 1.1.",
}
table = font["name"]
for rec in list(table.names):
    if rec.nameID in (16, 17):
        table.removeNames(nameID=rec.nameID)
for nid, text in names.items():
    table.setName(text, nid, 3, 1, 0x409)
    table.setName(text, nid, 1, 0, 0)
os2 = font["OS/2"]
os2.usWeightClass = 400
os2.fsSelection = (os2.fsSelection & ~0x21) | 0x40  # regular, not bold
font["head"].macStyle = 0
os2.recalcAvgCharWidth(font)
font["head"].modified = font["head"].created  # the same bytes on every run
font.save(dst)
PY
    # The licence travels with the font: the OFL text from the package's copyright file.
    copyright=$(dpkg -L fonts-dseg | grep '/copyright$' | head -n 1)
    {
        echo "fonts/digital-7.ttf (\"Meraxtor Segments\", loaded by the page as \"Digital7\") is a"
        echo "Modified Version of DSEG7 Classic Bold: every glyph narrowed to 66 % of its width,"
        echo "the space widened to half a digit, the hints removed and the font renamed, since the"
        echo "licence reserves the name \"DSEG\". It is distributed under the same licence:"
        echo
        awk '/^Files: \*/ { on = 1; next } on && /^Copyright:/ { sub(/^Copyright: /, "Copyright "); print; print ""; next }
             on && /^License:/ { print "SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007"; print ""; next }
             on && /^Files:/ { exit } on && /^ \.$/ { print ""; next } on { sub(/^ /, ""); print }' "$copyright"
    } > "$fonts/LICENSE-digital-7.txt"
fi

ls -l "$img" "$fonts"
