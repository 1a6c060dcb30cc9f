#!/bin/sh
# Runs a command with a virtual X display of its own (Xvfb on a free display number), unless
# DISPLAY is already set: then the command runs on that display and nothing is started.
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi

dir=$(mktemp -d) || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
i=0
while [ ! -s "$dir/display" ]; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ $i -ge 200 ]; then
        echo "with-display.sh: Xvfb did not start" >&2
        cat "$dir/log" >&2
        rm -rf "$dir"
        exit 1
    fi
    i=$((i + 1))
    sleep 0.05
done
DISPLAY=":$(cat "$dir/display")"
export DISPLAY

# A bare server, with no window manager, has not interned the window-manager atoms: JUCE looks
# them up "only if they exist" and then sets window properties with them unchecked (WM_PROTOCOLS
# among them), which a bare server answers with a fatal BadAtom. Intern them once; atoms live as
# long as the server, which -noreset keeps from starting over when its last client leaves.
python3 - <<'PY' || echo "with-display.sh: could not intern the window-manager atoms" >&2
import ctypes
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    raise SystemExit(1)
for name in ("WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
             "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE",
             "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_NET_FRAME_EXTENTS",
             "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS"):
    x11.XInternAtom(display, name.encode(), 0)
x11.XCloseDisplay(display)
PY

"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$dir"
exit $status
