#!/usr/bin/env bash
# The Standalone app end to end, in a real X window: it starts with a saved session, and
# GENERATE, the FX pill, UNDO and PLAY are clicked the way a user clicks them. Everything is
# judged from X screenshots (the lanes area must change, and come back where it should, and a
# toast must rise after every click) and from the app's sound card: an ALSA device that pipes
# the app's output into tests/standalone/audio-meter.py, which keeps real time and logs levels.
#
#   drive-standalone.sh STANDALONE TAPEGRUB WORKDIR
#
# Runs on the display in DISPLAY (tests/with-display.sh gives it one). The app's HOME is a
# folder inside WORKDIR, so the user's own settings are never read or written. The screenshots
# stay in WORKDIR.
set -u

if [ $# -ne 3 ]; then
    echo "usage: drive-standalone.sh STANDALONE TAPEGRUB WORKDIR" >&2
    exit 2
fi
app=$1
tool=$2
work=$3

# The editor's design canvas and the places in it that the test clicks and looks at
# (x y width height, in design pixels; the window may zoom the canvas as a whole).
designW=1010
designH=812
generateArea="774 500 196 186"
fxPill="52 182 34 26"
undoPill="90 182 44 26"
playPill="190 182 50 26"
lanesArea="52 214 906 266"
toastArea="205 750 600 46" # a one-line toast sits 62..16 pixels above the bottom, centred
laneScreenX=260            # the waveform screens span x 243..826; their centre rows are read
laneScreenW=550            # from 260 on, clear of the rounded ends

# Colours the editor paints with.
bodyRgb="214 58 128"   # the window body outside the frame (0xD63A80)
screenColour="#0E0720" # a lane's empty waveform screen
creamColour="#FFF4E0"  # the toast's face
limeColour="#B6F542"   # a lit FX pill

pollSeconds=20 # how long anything may take to show up, generous for a loaded machine

pid=""
step="setting up"

say() { printf '[standalone] %s\n' "$*"; }

fail() {
    echo "drive-standalone: FAIL while $step: $*" >&2
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
        echo "drive-standalone: the app is no longer running" >&2
    fi
    if [ -s "$work/app.log" ]; then
        echo "--- the app's output (last 40 lines) ---" >&2
        tail -n 40 "$work/app.log" >&2
    fi
    echo "screenshots: $work" >&2
    # From inside a command substitution, end the script itself (its TERM trap exits).
    [ "$BASHPID" = "$$" ] || kill -TERM "$$"
    exit 1
}

stop_app() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null
        # A JUCE app normally ends on SIGTERM at once; one that hangs in its shutdown is killed.
        for _ in $(seq 1 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        pid=""
    fi
}
trap stop_app EXIT
trap 'exit 1' INT TERM HUP

[ -n "${DISPLAY:-}" ] || fail "no X display (run under tests/with-display.sh)"
for cmd in xdotool import compare convert python3 timeout; do
    command -v "$cmd" >/dev/null 2>&1 || fail "$cmd is not installed"
done
[ -x "$app" ] || fail "no Standalone app at $app"
[ -x "$tool" ] || fail "no tapegrub tool at $tool"

# A fresh work folder (only what this script itself puts there).
mkdir -p "$work" || fail "cannot create $work"
rm -rf "$work/home" "$work/pack" "$work/session" "$work/app.log" "$work/import.log" "$work/levels.log" "$work"/*.png
mkdir -p "$work/home/.config"

# The app's sound card: an ALSA device (in the app's own HOME) that converts to 16-bit stereo at
# 48 kHz and pipes it to the meter. The app finds it under its description.
meter="$(cd "$(dirname "$0")" && pwd)/audio-meter.py"
cat >"$work/home/.asoundrc" <<ASOUNDRC
pcm.tapegrubmeter {
    type file
    slave.pcm "null"
    file "| python3 '$meter' '$work/levels.log'"
    format "raw"
}
pcm.tapegrubcard {
    type plug
    slave { pcm "tapegrubmeter"; format S16_LE; rate 48000; channels 2 }
    hint { show on; description "Tapegrub test card" }
}
ASOUNDRC

# --- The session the app starts with -----------------------------------------------------------

step="writing the session"
"$tool" make-demo-pack "$work/pack" >/dev/null || fail "tapegrub make-demo-pack failed"
"$tool" render "$work/pack" --out "$work/session" --seed 6 --phrases 1 \
    --save-state "$work/session/session.tgstate" >/dev/null || fail "tapegrub render failed"

# The Standalone keeps its settings in ~/.config/<app name>.settings (a JUCE PropertiesFile in
# XML) and restores the plug-in from its "filterState" value, the state in JUCE's own base64:
# the byte count, a dot, then the bytes read as one little-endian bit string, six bits a
# character from JUCE's alphabet. The audio setup names the test card above and no input.
python3 - "$work/session/session.tgstate" "$work/home/.config/Tapegrub.settings" <<'PY' || fail "cannot write the settings"
import sys
from xml.sax.saxutils import quoteattr
state = open(sys.argv[1], "rb").read()
alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = int.from_bytes(state, "little")
chars = (len(state) * 8 + 5) // 6
encoded = str(len(state)) + "." + "".join(alphabet[(bits >> (6 * i)) & 63] for i in range(chars))
with open(sys.argv[2], "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n')
    f.write('  <VALUE name="audioSetup"><DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Tapegrub test card"'
            ' audioInputDeviceName="" audioDeviceRate="48000" audioDeviceBufferSize="512"/></VALUE>\n')
    f.write("  <VALUE name=\"filterState\" val=%s/>\n" % quoteattr(encoded))
    f.write("</PROPERTIES>\n")
PY

# --- Pixels --------------------------------------------------------------------------------------

shotFile="$work/poll.png"
shot() { import -window root "$1" 2>>"$work/import.log" || fail "import could not take a screenshot"; }

# The screen rectangle (ImageMagick geometry) of a design rectangle "x y w h".
at() {
    awk -v r="$1" -v s="$scale" -v ox="$editorX" -v oy="$editorY" 'BEGIN {
        split(r, a, " ")
        x0 = ox + int(a[1] * s + 0.5); y0 = oy + int(a[2] * s + 0.5)
        x1 = ox + int((a[1] + a[3]) * s + 0.5); y1 = oy + int((a[2] + a[4]) * s + 0.5)
        w = x1 - x0; h = y1 - y0
        printf "%dx%d+%d+%d", (w < 1 ? 1 : w), (h < 1 ? 1 : h), x0, y0 }'
}

# Pixels that differ between two screenshots inside a screen rectangle.
differ() {
    local n
    n=$(compare -metric AE "$1[$3]" "$2[$3]" null: 2>&1)
    case "$n" in [0-9]*) awk -v n="$n" 'BEGIN { printf "%d", n }' ;; *) fail "compare: $n" ;; esac
}

# Pixels of a colour (within 3%) inside a screen rectangle.
count() {
    local n
    n=$(convert "$1[$2]" +repage -alpha off -fuzz 3% -fill black +opaque "$3" -fill white -opaque "$3" \
        -format '%[fx:round(mean*w*h)]' info: 2>&1)
    case "$n" in [0-9]*) echo "$n" ;; *) fail "convert: $n" ;; esac
}

# How many pixels of the centre row of each lane's waveform screen are not the empty screen:
# the seven counts, KICK first.
laneFill() {
    local lane y out=""
    for lane in 0 1 2 3 4 5 6; do
        y=$((214 + 38 * lane + 18))
        out="$out $(( $(at "$laneScreenX $y $laneScreenW 1" | awk -Fx '{ print $1 }') - $(count "$1" "$(at "$laneScreenX $y $laneScreenW 1")" "$screenColour") ))"
    done
    echo "$out"
}

# Screen x of the first and last pixel of the body colour on a row, or screen y of the first
# on a column, of the window ("row Y" / "column X", window coordinates).
scanBody() {
    local geometry
    if [ "$2" = row ]; then geometry="${winW}x1+${winX}+$((winY + $3))"; else geometry="1x${winH}+$((winX + $3))+${winY}"; fi
    convert "$1[$geometry]" +repage -depth 8 txt:- 2>/dev/null | awk -F'[(),: ]+' -v c="$bodyRgb" -v axis="$2" '
        BEGIN { split(c, want, " ") }
        /^#/ { next }
        {
            d = 0
            for (i = 1; i <= 3; ++i) { e = $(i + 2) - want[i]; d += e < 0 ? -e : e }
            if (d <= 12) { p = axis == "row" ? $1 : $2; if (first == "") first = p; last = p }
        }
        END { print (first == "" ? "-1 -1" : first " " last) }'
}

# --- Start the app and find the editor in its window ---------------------------------------------

step="starting the Standalone"
started=$(date +%s.%N)
HOME="$work/home" "$app" >"$work/app.log" 2>&1 &
pid=$!

wid=$(timeout "$pollSeconds" xdotool search --sync --onlyvisible --pid "$pid" --name '^Tapegrub$' 2>/dev/null | head -n 1)
[ -n "$wid" ] || fail "no window named Tapegrub appeared within ${pollSeconds}s"
kill -0 "$pid" 2>/dev/null || fail "the app quit right after opening its window"
eval "$(xdotool getwindowgeometry --shell "$wid" | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=\([0-9-]*\)$/win\1=\2/p')"
winW=$winWIDTH
winH=$winHEIGHT
say "window $wid at ${winX},${winY}, ${winW}x${winH}"

# Any other window the app shows (an alert, an audio warning) would sit over the editor and
# take the clicks: name it rather than click through it. JUCE's tooltips are windows too, but
# the pointer rests outside the app between clicks, so none is up when this looks.
no_dialog() {
    local w others=""
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        [ "$w" = "$wid" ] && continue
        [ "$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ { split($2, g, "x"); print (g[1] > 1 && g[2] > 1) }')" = 1 ] || continue
        others="$others \"$(xdotool getwindowname "$w" 2>/dev/null)\""
    done
    if [ -n "$others" ]; then
        shot "$work/dialog.png"
        fail "the app shows another window over the editor:$others (see dialog.png)"
    fi
}

# The editor is the body-coloured canvas in the window, under JUCE's title bar (and under the
# "input is muted" banner if the app shows one). Its left and right edges on the window's
# middle row give the zoom; its top on the middle column gives the title bar's height.
step="finding the editor in the window"
deadline=$(( $(date +%s) + pollSeconds ))
while :; do
    shot "$shotFile"
    read -r left right < <(scanBody "$shotFile" row $((winH / 2)))
    read -r top _ < <(scanBody "$shotFile" column $((winW / 2)))
    [ "$left" -ge 0 ] && [ "$top" -ge 0 ] && [ "$right" -gt "$left" ] && break
    [ "$(date +%s)" -lt "$deadline" ] || { cp "$shotFile" "$work/00-window.png"; fail "no editor body colour in the window"; }
    sleep 0.2
done
cp "$shotFile" "$work/00-window.png"
scale=$(awk -v w=$((right - left + 1)) -v d=$designW 'BEGIN { printf "%.4f", w / d }')
editorX=$((winX + left))
editorY=$((winY + top))
editorH=$(awk -v s="$scale" -v d=$designH 'BEGIN { printf "%d", s * d + 0.5 }')
say "editor at ${left},${top} in the window, zoom $scale"
awk -v s="$scale" 'BEGIN { exit !(s >= 0.49 && s <= 2.01) }' || fail "the editor is $((right - left + 1)) pixels wide: not the ${designW}-pixel canvas at a zoom of 0.5..2"
[ $((winW - 1 - right)) -eq "$left" ] || fail "the editor is not centred across the window (left border $left, right $((winW - 1 - right)))"
[ $((top + editorH)) -le "$winH" ] || fail "the editor (${editorH} high from $top) does not fit the ${winH}-pixel window"

# --- The session shows up -----------------------------------------------------------------------

# Restoring loads the session's pack on a loader thread: the lanes are empty screens until
# every lane's waveform is drawn across its screen.
step="waiting for the saved session in the lanes"
fullRow=$(at "$laneScreenX 0 $laneScreenW 1" | awk -Fx '{ print $1 }')
deadline=$(( $(date +%s) + pollSeconds ))
while :; do
    no_dialog
    shot "$shotFile"
    fill=$(laneFill "$shotFile")
    awk -v f="$fill" -v n="$fullRow" 'BEGIN { c = split(f, a, " "); for (i = 1; i <= c; ++i) if (a[i] < 0.8 * n) exit 1 }' && break
    [ "$(date +%s)" -lt "$deadline" ] || { cp "$shotFile" "$work/01-session.png"; fail "the lanes never all showed a waveform (drawn pixels on each of $fullRow:$fill): the app did not restore the session from its settings"; }
    sleep 0.2
done
lanes=$(at "$lanesArea")
toast=$(at "$toastArea")
lanesPixels=$(awk -v g="$lanes" 'BEGIN { split(g, a, /[x+]/); print a[1] * a[2] }')
toastPixels=$(awk -v g="$toast" 'BEGIN { split(g, a, /[x+]/); print a[1] * a[2] }')
fxRect=$(at "$fxPill")
fxPixels=$(awk -v g="$fxRect" 'BEGIN { split(g, a, /[x+]/); print a[1] * a[2] }')

# Idle, nothing in the lanes may move (nothing plays): otherwise a change after a click would
# prove nothing. Waveforms may still be settling right after the load, so wait for two equal
# screenshots.
deadline=$(( $(date +%s) + pollSeconds ))
cp "$shotFile" "$work/before.png"
while :; do
    sleep 0.3
    shot "$shotFile"
    [ "$(differ "$work/before.png" "$shotFile" "$lanes")" -eq 0 ] && break
    [ "$(date +%s)" -lt "$deadline" ] || fail "the lanes keep changing with nobody touching the app"
    cp "$shotFile" "$work/before.png"
done
mv "$shotFile" "$work/01-session.png"
creamIdle=$(count "$work/01-session.png" "$toast" "$creamColour")
[ "$(count "$work/before.png" "$toast" "$creamColour")" -eq "$creamIdle" ] || fail "a toast is moving with nobody touching the app"
rm -f "$work/before.png"
say "session shown after $(awk -v s="$started" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }') s (idle cream pixels in the toast area: $creamIdle)"

# A toast counts as up when at least this many more cream pixels than idle fill its area (the
# shortest, "Undone", brings about 1700 at zoom 1), and as gone when nearly none are left.
toastUp=$(awk -v p="$toastPixels" 'BEGIN { printf "%d", p * 0.025 }')
toastGone=$(awk -v p="$toastPixels" 'BEGIN { printf "%d", p * 0.004 }')
# The lanes count as changed when at least 1% of their pixels did, and as unchanged at 0.1%.
lanesMoved=$(awk -v p="$lanesPixels" 'BEGIN { printf "%d", p * 0.01 }')
lanesSame=$(awk -v p="$lanesPixels" 'BEGIN { printf "%d", p * 0.001 }')

# --- Clicks ------------------------------------------------------------------------------------

# click NAME "x y w h" OUT.png LANES-TEST REFERENCE.png
# Clicks the centre of a design rectangle, then takes screenshots until a toast has risen and
# the lanes pass LANES-TEST against REFERENCE.png: "moved" (they differ from it, and have
# settled: two screenshots in a row agree) or "back" (they equal it). Keeps the last screenshot
# as OUT.png (and the toast's as OUT-toast.png when the toast had sunk by then), then waits for
# the toast to sink so that the next click's toast is its own. With mayStay=1 a click whose
# toast rose but whose lanes did not move returns 1 instead of failing.
mayStay=0
click() {
    local name=$1 rect=$2 out=$3 test=$4 reference=$5 x y t0 passed cream=0 toastAt="" d=0 deadline
    local previous="$work/previous.png" toastShot="$work/${out%.png}-toast.png"
    step="clicking $name"
    no_dialog
    read -r x y < <(awk -v r="$rect" -v s="$scale" -v ox="$left" -v oy="$top" 'BEGIN {
        split(r, a, " "); printf "%d %d", ox + (a[1] + a[3] / 2) * s, oy + (a[2] + a[4] / 2) * s }')
    rm -f "$previous"
    t0=$(date +%s.%N)
    # The pointer leaves the window right after: no hover glow, no tooltip over what is compared.
    xdotool mousemove --window "$wid" "$x" "$y" click 1 mousemove 0 0 || fail "xdotool could not click"
    deadline=$(( $(date +%s) + pollSeconds ))
    while :; do
        shot "$shotFile"
        kill -0 "$pid" 2>/dev/null || fail "the app died"
        cream=$(( $(count "$shotFile" "$toast" "$creamColour") - creamIdle ))
        if [ "$cream" -ge "$toastUp" ] && [ -z "$toastAt" ]; then
            cp "$shotFile" "$toastShot"
            toastAt=$(awk -v s="$t0" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }')
        fi
        d=$(differ "$work/$reference" "$shotFile" "$lanes")
        passed=0
        if [ "$test" = back ]; then
            [ "$d" -le "$lanesSame" ] && passed=1
        elif [ "$d" -ge "$lanesMoved" ] && [ -f "$previous" ]; then
            [ "$(differ "$previous" "$shotFile" "$lanes")" -le "$lanesSame" ] && passed=1
        fi
        [ "$passed" = 1 ] && [ -n "$toastAt" ] && break
        if [ "$(date +%s)" -ge "$deadline" ]; then
            cp "$shotFile" "$work/$out"
            [ -n "$toastAt" ] || fail "no toast rose ($cream cream pixels over idle in the toast area, $toastUp needed; see $out)"
            [ "$test" = back ] && fail "the lanes did not come back to $reference ($d pixels differ, at most $lanesSame allowed; see $out)"
            [ "$d" -ge "$lanesMoved" ] && fail "the lanes kept changing (see $out)"
            [ "$mayStay" = 1 ] && return 1
            fail "the lanes did not change ($d pixels differ from $reference, $lanesMoved needed; see $out)"
        fi
        cp "$shotFile" "$previous"
        sleep 0.1
    done
    mv "$shotFile" "$work/$out"
    rm -f "$previous"
    # One screenshot showing both is enough.
    [ "$cream" -ge "$toastUp" ] && rm -f "$toastShot"
    if [ "$test" = moved ]; then d="changed in $d pixels"; else d="back to $reference ($d pixels differ)"; fi
    say "$name: toast after $toastAt s, lanes $d after $(awk -v s="$t0" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }') s"
    deadline=$(( $(date +%s) + pollSeconds ))
    while :; do
        shot "$shotFile"
        [ $(( $(count "$shotFile" "$toast" "$creamColour") - creamIdle )) -le "$toastGone" ] && break
        [ "$(date +%s)" -lt "$deadline" ] || fail "the toast never sank (see $out)"
        sleep 0.2
    done
    rm -f "$shotFile"
}

litFx() { count "$work/$1" "$fxRect" "$limeColour"; }
fxLit=$(awk -v p="$fxPixels" 'BEGIN { printf "%d", p * 0.25 }')
fxDark=$(awk -v p="$fxPixels" 'BEGIN { printf "%d", p * 0.02 }')

# GENERATE: fresh loops on the lanes. It picks at random, and on the demo pack a pick may land
# on the very loops that play already; then a second press must change them.
mayStay=1
for try in 1 2 3; do
    [ "$try" = 3 ] && mayStay=0
    click GENERATE "$generateArea" 02-generate.png moved 01-session.png && break
    say "GENERATE picked the loops already playing; once more"
done
mayStay=0

# FX: every lane row becomes its effect rack, and the pill lights up. Again: back to the
# groove view, showing the loops GENERATE picked.
click "the FX pill" "$fxPill" 03-fx-racks.png moved 02-generate.png
[ "$(litFx 02-generate.png)" -le "$fxDark" ] || fail "the FX pill was lit before it was clicked (see 02-generate.png)"
[ "$(litFx 03-fx-racks.png)" -ge "$fxLit" ] || fail "the FX pill did not light up (see 03-fx-racks.png)"
click "the FX pill again" "$fxPill" 04-groove-view.png back 02-generate.png
[ "$(litFx 04-groove-view.png)" -le "$fxDark" ] || fail "the FX pill is still lit (see 04-groove-view.png)"

# UNDO takes the generated groove back: the lanes show the saved session's loops again.
click UNDO "$undoPill" 05-undo.png back 01-session.png

# PLAY: nothing drives the Standalone's transport, so the groove plays only once PLAY is
# clicked: the pill lights up and the card carries the groove; PLAY again stops both.
# level: the highest RMS the meter logged in the last second.
level() { tail -n 10 "$work/levels.log" 2>/dev/null | awk 'BEGIN { m = 0 } { if ($2 > m) m = $2 } END { printf "%.5f", m }'; }
playRect=$(at "$playPill")
playPixels=$(awk -v g="$playRect" 'BEGIN { split(g, a, /[x+]/); print a[1] * a[2] }')
litPlay() { shot "$shotFile"; count "$shotFile" "$playRect" "$limeColour"; }
pressPlay() {
    local x y
    read -r x y < <(awk -v r="$playPill" -v s="$scale" -v ox="$left" -v oy="$top" 'BEGIN {
        split(r, a, " "); printf "%d %d", ox + (a[1] + a[3] / 2) * s, oy + (a[2] + a[4] / 2) * s }')
    # As a hand does it: onto the pill, a press and a release there, then away.
    xdotool mousemove --window "$wid" "$x" "$y" sleep 0.2 click 1 sleep 0.2 mousemove 0 0 || fail "xdotool could not click"
}
# waitFor CONDITION WHAT OUT.png: polls until CONDITION (an awk test on level, lit and px, the
# pill's pixels) holds, keeping the last screenshot as OUT.png.
waitFor() {
    local deadline=$(( $(date +%s) + pollSeconds )) lvl lit
    while :; do
        kill -0 "$pid" 2>/dev/null || fail "the app died"
        lvl=$(level)
        lit=$(litPlay)
        awk -v level="$lvl" -v lit="$lit" -v px="$playPixels" "BEGIN { exit !($1) }" && break
        [ "$(date +%s)" -lt "$deadline" ] || { cp "$shotFile" "$work/$3"; fail "$2 (level $lvl, lit pixels $lit; see $3)"; }
        sleep 0.2
    done
    cp "$shotFile" "$work/$3"
    say "$2: level $lvl, lit pixels $lit of $playPixels"
}

step="listening before PLAY"
[ -s "$work/levels.log" ] || sleep 2
[ -s "$work/levels.log" ] || fail "the app never opened the test card (no levels logged)"
[ "$(awk -v l="$(level)" 'BEGIN { print (l < 0.0005) }')" = 1 ] || fail "the card carries sound before PLAY (level $(level))"
[ "$(litPlay)" -le "$(awk -v p="$playPixels" 'BEGIN { printf "%d", p * 0.02 }')" ] || fail "PLAY is lit before it was clicked"
step="clicking PLAY"
pressPlay
waitFor "level > 0.02 && lit > 0.25 * px" "the groove plays and PLAY is lit" 06-play.png
step="clicking PLAY again"
pressPlay
waitFor "level < 0.0005 && lit < 0.02 * px" "the groove stops and PLAY is dark" 07-stop.png

step="closing"
stop_app
say "passed in $(awk -v s="$started" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }') s; screenshots in $work"
