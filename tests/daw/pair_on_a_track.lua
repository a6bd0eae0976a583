-- Plays a pair of brnnck instances on one track of a session with the dummy backend, twice: once as built, and once
-- after the session was saved and opened again. Between the two instances the signal is 6 dB hotter; after them it
-- is back where it started. Any failed check ends the script with an error, which the calling suite reports.
-- Arguments (as globals set by the caller): session_dir; reopen_only, to open the session an earlier run saved and
-- check it once more, as a project opened again another day; export_name, to bounce a second of the reopened session
-- offline into the session's export folder under that name, for the caller to measure, and check the probes there.

local name = "pair"
local tolerance_db = 0.05

local function check(condition, message)
    if not condition then
        print("FAILED: " .. message)
        os.exit(1)
    end
end

local function db(x)
    if x <= 0 then return -200 end
    return 20 * math.log(x, 10)
end

local function peaks(probe)
    return probe:to_insert():plugin(0):to_luaproc():shmem():to_float(0):array()
end

-- The peak of each probe's channel over a quarter of a second of playback, in dBFS.
local function measure(probes)
    for _, p in ipairs(probes) do
        local a = peaks(p)
        a[1] = 0
        a[2] = 0
    end
    ARDOUR.LuaAPI.usleep(250000)
    local levels = {}
    for k, p in ipairs(probes) do
        local a = peaks(p)
        levels[k] = {db(a[1]), db(a[2])}
    end
    return levels
end

-- The first check that the levels fail, or nil.
local function fault(levels)
    for c = 1, 2 do
        local b, i, a = levels[1][c], levels[2][c], levels[3][c]
        if b <= -40 then return "the generator plays" end
        if math.abs(i - b - 6) >= tolerance_db then return "the chain is driven 6 dB harder" end
        if math.abs(a - b) >= tolerance_db then return "the level after the pair is unchanged" end
    end
    return nil
end

-- The three level probes of the track, in their order: before, between and after the pair.
local function level_probes(track)
    local probes = {}
    for i = 0, 64 do
        local p = track:nth_processor(i)
        if p:isnil() then break end
        if p:name() == "Level Probe" then probes[#probes + 1] = p end
    end
    check(#probes == 3, "three level probes on the track, found " .. #probes)
    return probes
end

-- Waits, for at most ten seconds, until the generator's level has settled (the same in two measurements in a row) and
-- the pair has met, so that the chain is driven 6 dB harder and the level after the pair is where it was before it.
local function expect_driven_pair(track, label)
    local probes = level_probes(track)
    local levels, failed
    for _ = 1, 40 do
        local previous = levels
        levels = measure(probes)
        failed = fault(levels)
        if not failed and previous then
            local steady = true
            for c = 1, 2 do
                steady = steady and math.abs(levels[1][c] - previous[1][c]) < tolerance_db
            end
            if steady then break end
            failed = "the generator's level settles"
        end
    end
    for c = 1, 2 do
        print(string.format("%s, channel %d: before %.2f dBFS, between %.2f, after %.2f", label, c, levels[1][c],
                            levels[2][c], levels[3][c]))
    end
    check(not failed, label .. ": " .. (failed or ""))
end

-- Builds the session; returns nothing, so that no processor outlives close_session() through a Lua reference (an
-- instance kept alive would still hold its role in the pair when the session opens again).
local function build_session()
    local session = create_session(session_dir, name, 48000)
    check(session ~= nil, "a new session")
    local track = session:new_audio_track(2, 2, nil, 1, "Drive", ARDOUR.PresentationInfo.max_order,
                                          ARDOUR.TrackMode.Normal, true):front()

    local position = 0
    local function add(processor)
        check(not processor:isnil(), "a processor loads")
        track:add_processor_by_index(processor, position, nil, true)
        position = position + 1
        return processor
    end

    add(ARDOUR.LuaAPI.new_luaproc(session, "SinGen"))
    add(ARDOUR.LuaAPI.new_luaproc(session, "Level Probe"))
    local first = add(ARDOUR.LuaAPI.new_plugin(session, "brnnck", ARDOUR.PluginType.VST3, ""))
    add(ARDOUR.LuaAPI.new_luaproc(session, "Level Probe"))
    add(ARDOUR.LuaAPI.new_plugin(session, "brnnck", ARDOUR.PluginType.VST3, ""))
    add(ARDOUR.LuaAPI.new_luaproc(session, "Level Probe"))

    -- Host parameters are normalised over -24 .. +24 dB: +6 dB is 0.625. Index 0 is the unused slot.
    local gain_in_l, gain_in_r = 1, 2
    ARDOUR.LuaAPI.set_processor_param(first, gain_in_l, 0.625)
    ARDOUR.LuaAPI.set_processor_param(first, gain_in_r, 0.625)
    expect_driven_pair(track, "as built")
    session:save_state("", false, false, false, false, false)
end

AudioEngine:set_backend("None (Dummy)", "", "")
if not reopen_only then
    build_session()
    collectgarbage()
    close_session()
end

local session = load_session(session_dir, name)
check(session ~= nil, "the saved session opens")
local track = session:route_by_name("Drive"):to_track()
check(not track:isnil(), "the track is back")
expect_driven_pair(track, reopen_only and "opened by a new process" or "reopened")

-- The bounce: one second, well after the start, rendered offline; the probes keep the peaks of the render.
local function bounce(probes)
    for _, p in ipairs(probes) do
        local a = peaks(p)
        a[1] = 0
        a[2] = 0
    end
    local rate = session:nominal_sample_rate()
    local export = session:simple_export()
    export:set_folder(session_dir .. "/export")
    export:set_name(export_name)
    export:set_range(2 * rate, 3 * rate)
    export:set_preset("75969a1c-3133-4694-864b-a1fa50e43348")
    check(export:run_export(), "the bounce runs")
    local levels = {}
    for k, p in ipairs(probes) do
        local a = peaks(p)
        levels[k] = {db(a[1]), db(a[2])}
    end
    for c = 1, 2 do
        print(string.format("bounced, channel %d: before %.2f dBFS, between %.2f, after %.2f", c, levels[1][c],
                            levels[2][c], levels[3][c]))
    end
    local failed = fault(levels)
    check(not failed, "bounced: " .. (failed or ""))
end
if export_name then bounce(level_probes(track)) end
print("pair on a track: passed")
