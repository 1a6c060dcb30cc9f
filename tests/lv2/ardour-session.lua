-- Run by ardour7-lua (Ardour's headless Lua session tool) from ardour-headless.sh, on the JACK
-- server that script started, twice a run. TG_PHASE=new: a session with the plug-in as a MIDI
-- track's instrument, created, rolled, saved and closed. TG_PHASE=load, in a fresh Ardour: that
-- session loaded again (the plug-in now made from the saved state, the way a user opens a
-- project), rolled and closed. (A second session in the same ardour7-lua process is not asked
-- for: Ardour 7.3 sometimes crashes restarting its engine for it, in Graph::reset_thread_list.)
-- Says each step as it is reached ("TG step ...") and "TG OK" at the end, "TG FAIL ..." on a
-- failure; the script that runs it reads those lines, the exit code and the JACK log.
local uri = os.getenv ("TG_LV2_URI")
local dir = os.getenv ("TG_SESSION_DIR")
local rollSeconds = 2

-- Written at once: a run that crashes or hangs still shows the last step it reached.
local function say (what)
	io.stdout:write ("TG " .. what .. "\n")
	io.stdout:flush ()
end

local function fail (what)
	say ("FAIL " .. what)
	os.exit (3)
end

-- Rolls the transport and checks that the engine kept running and the transport moved, i.e.
-- the whole graph, the plug-in included, was processed.
local function roll (s, phase)
	local start = s:transport_sample ()
	s:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	for _ = 1, rollSeconds do
		sleep (1)
		if not AudioEngine:running () then fail (phase .. ": the engine stopped while rolling") end
	end
	if s:transport_sample () <= start then fail (phase .. ": the transport did not move") end
	s:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	sleep (1)
end

local function pluginOf (s, phase)
	local route = s:route_by_name ("tg")
	if route:isnil () then fail (phase .. ": no track") end
	local proc = route:nth_plugin (0)
	if proc:isnil () then fail (phase .. ": the track has no plug-in") end
	local name = proc:to_insert ():plugin (0):name ()
	if name ~= "Tapegrub" then fail (phase .. ": the track's plug-in is " .. name) end
end

say ("step start the engine")
if not AudioEngine:set_backend ("JACK", "", "") then fail ("no JACK backend") end
if AudioEngine:start (false) ~= 0 or not AudioEngine:running () then fail ("the engine did not start") end

if os.getenv ("TG_PHASE") == "new" then
	say ("step new session")
	local s = create_session (dir, "tg", 48000)
	if not s then fail ("no session") end

	say ("step add the plug-in")
	local info = ARDOUR.LuaAPI.new_plugin_info (uri, ARDOUR.PluginType.LV2)
	if info:isnil () then fail ("Ardour does not list " .. uri) end
	local tracks = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
		ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, info, nil, nil, 1, "tg",
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	if tracks:size () ~= 1 then fail ("no track made") end
	pluginOf (s, "new session")

	say ("step roll the new session")
	roll (s, "new session")
	say ("step save")
	s:save_state ("", false, false, false, false, false)
else
	say ("step load the saved session")
	local s = load_session (dir, "tg")
	if not s then fail ("the saved session did not load") end
	pluginOf (s, "loaded session")

	say ("step roll the loaded session")
	roll (s, "loaded session")
end

say ("step close")
close_session ()
if not AudioEngine:running () then fail ("the engine stopped") end
say ("OK")
