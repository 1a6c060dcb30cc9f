#!/usr/bin/env bash
# Loads the built LV2 into Ardour 7 headless (ardour7-lua, ardour-session.lua beside this file)
# on JACK servers of its own with the dummy backend, RUNS times: one Ardour makes a session with
# the plug-in as an instrument, rolls, saves; a second Ardour loads that session and rolls it
# again; each on a new server.
# Fails when an Ardour does not end with "TG OK" and exit code 0, when JACK drops Ardour in any run
# ("CheckSize error", "Unknown request" in the server's log), or when anything but the JACK
# library writes to or closes Ardour's socket to the server (JackRequestWatch.cpp, preloaded).
#
# One halt is not ours and is retried rather than failed: Ardour 7.3 itself sometimes has two
# threads in one JACK request at once while a session is made or loaded (the session's
# constructor setting the timebase callback while the auto-connect thread sets a port's pretty
# name; jack2's client writes each request field by field, unlocked). The watch logs both
# threads' stacks; a halt that comes with such an interleaving of two host threads, and with no
# foreign write, is counted as the host's and the run is made again, up to RUNS extra runs. A
# halt without it fails. So is a second race of Ardour's, met while a track gets its instrument:
# the track's output ports are dropped (their unregistering left to the auto-connect thread)
# and made again under the same names, and when that thread has not got there yet JACK answers
# 'port_name ":tg/audio_out 1" already exists' and Ardour aborts on the failed registration.
# Every log of a failed or retried run is kept and named.
#
# Before the runs, a self-check: one run with ForeignWriter.cpp preloaded too, which writes the
# plug-in's URI into Ardour's JACK socket; it must fail as a foreign write, or the watch is blind
# and the script says so and fails.
#
#   tests/lv2/ardour-headless.sh [BUNDLE [RUNS]]
#     BUNDLE  the built Tapegrub.lv2 (default: build/plugin/Tapegrub_artefacts/Release/LV2/Tapegrub.lv2)
#     RUNS    clean runs needed (default 20)
# Exit 0 when all passed, 1 on a failure, 77 when Ardour, JACK or a C++ compiler is missing.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bundle="${1:-$here/../../build/plugin/Tapegrub_artefacts/Release/LV2/Tapegrub.lv2}"
runs="${2:-20}"
uri="https://grubworks.audio/plugins/tapegrub"

# Ardour and JACK are big and only this script wants them: it installs them itself.
missing=()
command -v ardour7-lua >/dev/null || missing+=(ardour)
{ command -v jackd >/dev/null && command -v jack_wait >/dev/null; } || missing+=(jackd2)
if [ ${#missing[@]} -gt 0 ]; then
    echo "ardour-headless: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; } \
        || { echo "ardour-headless: could not install ${missing[*]}"; exit 77; }
fi
for tool in ardour7-lua jackd jack_wait c++; do
    command -v "$tool" >/dev/null || { echo "ardour-headless: $tool is missing"; exit 77; }
done
[ -f "$bundle/manifest.ttl" ] || { echo "ardour-headless: no LV2 bundle at $bundle"; exit 1; }

work="$(mktemp -d)"
jackd_pid=""
cleanup() {
    [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# Logs of failed and retried runs: TG_KEEP_LOGS, or a folder of their own (removed when empty).
keep="${TG_KEEP_LOGS:-$(mktemp -d "${TMPDIR:-/tmp}/tapegrub-ardour-logs.XXXXXX")}"
mkdir -p "$keep"

c++ -std=c++17 -O2 -shared -fPIC -o "$work/watch.so" "$here/JackRequestWatch.cpp" -ldl -lpthread || exit 1
c++ -std=c++17 -O2 -shared -fPIC -o "$work/foreign.so" "$here/ForeignWriter.cpp" -lpthread || exit 1

# Only this bundle, never the user's ~/.lv2 or anything else installed; a fresh Ardour
# configuration in a home of its own.
mkdir -p "$work/lv2"
cp -r "$bundle" "$work/lv2/Tapegrub.lv2"

# Headless means no display. JUCE's LV2 message thread opens one when the plug-in loads, even
# with no window, and falls back to :0 when DISPLAY is unset; a server there that goes away
# (another test's Xvfb) ends the host ("X connection broken"). A display number with no server.
display=4000
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done

# One run: a new session made with the plug-in, then loaded again by a second Ardour, each on a
# new JACK server (a server keeps a departed client's ports a while, and Ardour's client has the
# same name each time); logs in $work/run. Returns 0 passed, 1 failed, 2 host race. A second
# argument is one more library to preload (the self-check's foreign writer).
run_once() {
    local dir="$work/run" preload="$work/watch.so${2:+ $2}" phase code server
    rm -rf "$dir" && mkdir -p "$dir/home"

    local failure=""
    for phase in new load; do
        server="tapegrub$$_$1_$phase"
        JACK_NO_AUDIO_RESERVATION=1 jackd --name "$server" -d dummy -r 48000 -p 1024 >"$dir/jackd-$phase.log" 2>&1 &
        jackd_pid=$!
        if ! timeout 10 jack_wait --server "$server" --wait --timeout 10 >/dev/null 2>&1; then
            failure="JACK did not start"
        else
            env -u DISPLAY DISPLAY=":$display" HOME="$dir/home" LV2_PATH="$work/lv2" \
                JACK_DEFAULT_SERVER="$server" TG_LV2_URI="$uri" TG_SESSION_DIR="$dir/session" TG_PHASE="$phase" \
                TG_WATCH_LOG="$dir/watch.log" LD_PRELOAD="$preload" \
                timeout "$ardour_timeout" ardour7-lua -X "$here/ardour-session.lua" >"$dir/ardour-$phase.log" 2>&1
            code=$?
            if [ $code != 0 ] || ! grep -q '^TG OK' "$dir/ardour-$phase.log"; then
                failure="ardour7-lua ($phase) exited with $code; $(grep '^TG ' "$dir/ardour-$phase.log" | tail -n 1 || echo 'it said nothing')"
            fi
        fi
        kill "$jackd_pid" 2>/dev/null
        wait "$jackd_pid" 2>/dev/null
        jackd_pid=""
        [ -n "$failure" ] && break
    done

    local halted=0 foreign=0 interleaved=0
    grep -qE 'CheckSize error|Unknown request' "$dir"/jackd-*.log && halted=1
    grep -q '^foreign' "$dir/watch.log" 2>/dev/null && foreign=1
    grep -q '^interleaved' "$dir/watch.log" 2>/dev/null && interleaved=1

    if [ $foreign = 1 ]; then
        echo "something other than the JACK library wrote to or closed Ardour's JACK socket (watch.log)" >"$dir/verdict"
        return 1
    fi
    if [ $halted = 1 ] && [ $interleaved = 1 ]; then
        echo "JACK halted: two of Ardour's own threads interleaved a request (watch.log)" >"$dir/verdict"
        return 2
    fi
    if [ $halted = 1 ]; then
        echo "JACK halted with no interleaving of Ardour's threads seen" >"$dir/verdict"
        return 1
    fi
    if [ -n "$failure" ] && grep -q '^Failed to register port' "$dir"/ardour-*.log \
            && grep -q '^port_name ".*" already exists' "$dir"/jackd-*.log; then
        echo "Ardour re-registered a port before its own deferred unregistering: $(grep -h -m1 'already exists' "$dir"/jackd-*.log)" >"$dir/verdict"
        return 2
    fi
    if [ -n "$failure" ]; then
        echo "$failure" >"$dir/verdict"
        return 1
    fi
    return 0
}

start=$SECONDS
# An Ardour that JACK dropped in the middle of a request may wait for its answer for good: the
# self-check only needs the watch's log, not the end of that Ardour.
ardour_timeout=30
caught=0
for try in 1 2 3 4 5; do
    run_once "self-check$try" "$work/foreign.so"
    verdict=$?
    if grep -q "foreign write.*grubworks" "$work/run/watch.log" 2>/dev/null && grep -q "foreign.so" "$work/run/watch.log"; then
        caught=1
        break
    fi
    # Ardour's own race can drop it before the foreign write is made: try again.
    [ $verdict = 2 ] || break
done
if [ $caught = 0 ]; then
    cp -r "$work/run" "$keep/self-check"
    echo "self-check: a write into Ardour's JACK socket went unseen (logs: $keep/self-check)"
    echo "0 passed, 1 failed"
    exit 1
fi
first_unknown="$(grep -h -o 'Unknown request [0-9]*' "$work"/run/jackd-*.log | head -n 1)"
echo "self-check: a foreign write into Ardour's JACK socket is caught (${first_unknown:-JACK not yet halted})"

passed=0 failed=0 host_races=0 attempt=0
ardour_timeout=120
while [ $((passed + failed)) -lt "$runs" ]; do
    attempt=$((attempt + 1))
    run_once "$attempt"
    case $? in
        0)  passed=$((passed + 1)); echo "run $attempt: ok" ;;
        2)  host_races=$((host_races + 1))
            cp -r "$work/run" "$keep/host-race-$attempt"
            echo "run $attempt: Ardour's own race, not the plug-in: $(cat "$work/run/verdict"); made again (logs: $keep/host-race-$attempt)"
            if [ $host_races -gt "$runs" ]; then
                echo "more host races than runs: giving up"
                failed=$((failed + 1))
            fi ;;
        *)  failed=$((failed + 1))
            cp -r "$work/run" "$keep/failed-$attempt"
            echo "run $attempt: FAILED: $(cat "$work/run/verdict") (logs: $keep/failed-$attempt)" ;;
    esac
done

[ $host_races = 0 ] && [ $failed = 0 ] && [ -z "${TG_KEEP_LOGS:-}" ] && rm -rf "$keep"
echo "ardour-headless: $runs runs in $((SECONDS - start)) s; runs lost to Ardour's own races, made again: $host_races"
echo "$passed passed, $failed failed"
[ $failed = 0 ]
