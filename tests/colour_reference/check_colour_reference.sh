#!/bin/sh
# The chooser's byte conversions against Python's colorsys (floats 0..1,
# hue one turn): every hue within 2 steps of 256 * h around the circle,
# saturation and value within 1 of 255 * s and 255 * v, and every channel
# back from HSV within 7 of colorsys's: the hue table climbs 6 per step
# where an exact turn climbs 5.98, which drifts to 6 by a sextant's end,
# and the byte divisions truncate. Greys are checked as the chooser defines
# them: hue 255, saturation 0.
#   check_colour_reference.sh <build-dir>
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
out="$build/test-data/colour_reference"
mkdir -p "$out"
"$here/scripts/wine-run.sh" "$build" wine "$build/bin/colour_table.exe" | tr -d '\r' > "$out/table.txt"
python3 - "$out/table.txt" <<'PY'
import colorsys, sys
lines = open(sys.argv[1]).read().split('\n')
worst = {'hue': 0, 'sv': 0, 'rgb': 0}
count = {'rgb': 0, 'hsv': 0}
bad = []
for line in lines:
    if not line:
        continue
    kind, *v = line.split()
    a, b, c, x, y, z = map(int, v)
    count[kind] += 1
    if kind == 'rgb':
        h, s, val = colorsys.rgb_to_hsv(a / 255, b / 255, c / 255)
        if a == b == c:
            ok = (x, y, z) == (255, 0, a)
        else:
            dh = abs(x - h * 256) % 256
            dh = min(dh, 256 - dh)
            ds, dv = abs(y - s * 255), abs(z - val * 255)
            worst['hue'] = max(worst['hue'], dh)
            worst['sv'] = max(worst['sv'], ds, dv)
            ok = dh <= 2 and ds <= 1 and dv <= 1
    else:
        r, g, bl = colorsys.hsv_to_rgb(a / 256, b / 255, c / 255)
        d = max(abs(x - r * 255), abs(y - g * 255), abs(z - bl * 255))
        worst['rgb'] = max(worst['rgb'], d)
        ok = d <= 7
    if not ok:
        bad.append(line)
print('%d RGB and %d HSV colours; the largest differences: hue %.2f steps, '
      'saturation or value %.2f, channel back from HSV %.2f' %
      (count['rgb'], count['hsv'], worst['hue'], worst['sv'], worst['rgb']))
assert count['rgb'] > 4000 and count['hsv'] > 4000, 'the table is short'
assert not bad, 'differ from colorsys: ' + '; '.join(bad[:10])
PY
