#!/usr/bin/env bash
# Starts the real program with the gtk backend on a virtual display, takes a screenshot of the
# main window and checks that the page is drawn: the window has its start size and nearly all of
# its pixels are painted, in more than a flat fill.
# Usage: gtk_window_test.sh <morvantel executable> <screenshot.png>
set -euo pipefail
exe=$1
shot=$2

if [ -z "${GTK_WINDOW_TEST_INNER:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is missing"; exit 77; }
  command -v ffmpeg >/dev/null || { echo "ffmpeg is missing"; exit 77; }
  GTK_WINDOW_TEST_INNER=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$exe" "$shot"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MORVANTEL_BACKEND=gtk MORVANTEL_DATA_DIR=$work/data

# Nearly the whole window painted, and more than a flat fill (text, frame).
drawn() {
  python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
pixels = [data[i:i + 3] for i in range(0, len(data), 3)]
painted = sum(1 for p in pixels if p != b'\0\0\0')
colours = len(set(pixels))
print(f"painted {painted}/{len(pixels)} pixels, {colours} colours")
sys.exit(0 if pixels and painted > 0.9 * len(pixels) and colours > 8 else 1)
PY
}

grab() {  # <geometry> <output> [raw]
  local format=(-frames:v 1)
  [ "${3:-}" = raw ] && format+=(-f rawvideo -pix_fmt rgb24)
  ffmpeg -nostdin -loglevel error -y -f x11grab -video_size "$1" -i "$DISPLAY+0,0" "${format[@]}" "$2"
}

"$exe" >"$work/out.log" 2>&1 &
pid=$!
# Without a window manager the window sits at the top left corner.
ok=0
for _ in $(seq 60); do
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || { echo "morvantel ended early:"; cat "$work/out.log"; exit 1; }
  grab 380x750 "$work/frame.rgb" raw
  if drawn "$work/frame.rgb" >/dev/null; then ok=1; break; fi
done
sleep 1  # let late paints land before the picture is kept
grab 1280x1024 "$work/screen.png"
size=""
if command -v xwininfo >/dev/null; then
  # The tray icon's own window carries the name too: keep the largest.
  size=$(xwininfo -root -tree | grep '"Morvantel"' | grep -o '[0-9]*x[0-9]*+' | sort -t x -k1,1 -n -r | head -1 || true)
fi
kill "$pid"
wait "$pid" || true
cp "$work/screen.png" "$shot"
echo "screenshot: $shot"
drawn "$work/frame.rgb" || true
[ "$ok" = 1 ] || { echo "the page was not drawn"; cat "$work/out.log"; exit 1; }
if [ -n "$size" ] && [ "$size" != "380x750+" ]; then echo "window size ${size%+}, expected 380x750"; exit 1; fi
echo "window drawn at 380x750"
