#include "LaneJobs.h"
#include "dsp/MasterMeasure.h"

namespace
{
// The lanes a job measures: the ones it builds for the views, and private ones built for a
// choice only to be measured (a held lane under Auto Mix, a lane whose transposition is made,
// the lanes of an older step's Auto Mix or Phase Guard). Each choice is built once.
class Workbench
{
public:
    explicit Workbench (LaneJob& j) : job (j) {}

    tg::Lane& laneFor (int lane, const tg::LaneChoice& choice)
    {
        if (job.build[(size_t) lane] && job.build[(size_t) lane]->sameAs (choice))
            return job.built[(size_t) lane];
        for (auto& spare : spares)
            if (spare.lane == lane && spare.choice.sameAs (choice))
                return *spare.built;

        spares.push_back ({ lane, choice, std::make_unique<tg::Lane>() });
        tg::buildLaneAudio (*spares.back().built, lane, choice);
        return *spares.back().built;
    }

private:
    struct Spare
    {
        int lane;
        tg::LaneChoice choice;
        std::unique_ptr<tg::Lane> built;
    };

    LaneJob& job;
    std::vector<Spare> spares;
};
} // namespace

std::optional<LaneRef> LaneRef::of (const tg::LoopEngine& engine, int lane)
{
    auto choice = engine.choiceOf (lane);
    if (! choice)
        return std::nullopt;

    const auto& l = engine.lanes[(size_t) lane];
    LaneRef ref;
    ref.lane = lane;
    ref.pick = choice->loop != nullptr ? l.pick : -1;
    ref.loopName = choice->loop != nullptr ? l.loopName : juce::String();
    ref.choice = std::move (*choice);
    ref.choice.loop = nullptr;
    return ref;
}

std::optional<tg::LaneChoice> LaneRef::resolve (const tg::LoopEngine& engine) const
{
    const auto& l = engine.lanes[(size_t) lane];
    auto found = choice;
    if (pick >= 0 && (size_t) pick < l.loops.size() && l.loops[(size_t) pick].name == loopName)
        found.loop = &l.loops[(size_t) pick];
    else if (pick >= 0)
        return std::nullopt;
    return found;
}

namespace
{
std::uint64_t identityOf (const tg::LaneChoice& choice) noexcept
{
    return choice.loop != nullptr ? choice.loop->identity : 0;
}
} // namespace

std::optional<std::optional<double>> LoudnessMemo::find (int lane, const tg::LaneChoice& choice, int semis,
                                                         const LaneRenderSettings& settings) const
{
    for (const auto& e : entries)
        if (e.lane == lane && e.semis == semis && e.loop == identityOf (choice) && e.settings == settings
            && e.choice.sameCutAs (choice))
            return e.loudness;
    return std::nullopt;
}

void LoudnessMemo::add (int lane, const tg::LaneChoice& choice, int semis, const LaneRenderSettings& settings,
                        std::optional<double> loudness)
{
    if (entries.size() >= capacity)
        entries.erase (entries.begin());
    Entry e;
    e.lane = lane;
    e.semis = semis;
    e.loop = identityOf (choice);
    e.choice = choice;
    e.choice.loop = nullptr;
    e.settings = settings;
    e.loudness = loudness;
    entries.push_back (std::move (e));
}

bool LaneJob::needsWorker() const noexcept
{
    for (int lane = 0; lane < numLanes; ++lane)
        if (build[(size_t) lane] || reshift[(size_t) lane])
            return true;
    for (const auto& g : guards)
        if (! g.ask->known)
            return true;
    return ! autoMix.empty() || ! scenes.empty();
}

float phaseGuardPolarity (const tg::Lane& kick, const tg::Lane& bass, bool on)
{
    if (on && tgdsp::phaseGuardFlipsBass (kick.mono, kick.sampleRate, kick.bpm, bass.mono))
        return -1.0f;
    return 1.0f;
}

void runLaneJob (LaneJob& job, LoudnessMemo& memo, const std::function<bool()>& stale)
{
    constexpr int numLanes = LaneJob::numLanes;
    Workbench bench (job);

    // New audio for the lanes whose choice changed, in lane order.
    for (int lane = 0; lane < numLanes; ++lane)
    {
        if (const auto& choice = job.build[(size_t) lane])
            tg::buildLaneAudio (job.built[(size_t) lane], lane, *choice);
        if (stale())
            return;
    }

    // Every lane's transposition (a built lane's key is its new loop's), and the copies the
    // views will play.
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto& t = job.tuning[(size_t) lane];
        const auto key = job.build[(size_t) lane] ? tg::laneKeyOf (job.built[(size_t) lane]) : t.key;
        const int semis = tg::semitoneTotal (lane, t.pitchDial, t.autoSemi, key, job.key);
        job.semis[(size_t) lane] = semis;

        if (semis != 0 && job.build[(size_t) lane])
            job.built[(size_t) lane].shifted ((float) semis);
        else if (semis != 0 && job.reshift[(size_t) lane])
            bench.laneFor (lane, *job.reshift[(size_t) lane]).shifted ((float) semis);
        if (stale())
            return;
    }

    // Phase Guard, once per ask.
    std::vector<float> guardPolarity (job.guards.size(), 1.0f);
    for (size_t g = 0; g < job.guards.size(); ++g)
    {
        const auto& guard = job.guards[g];
        if (guard.ask->known)
            guardPolarity[g] = *guard.ask->known;
        else if (guard.kick && guard.bass)
            guardPolarity[g] = phaseGuardPolarity (bench.laneFor (tg::kick, *guard.kick),
                                                   bench.laneFor (tg::bass, *guard.bass), guard.ask->on);
        if (stale())
            return;
    }
    if (job.finalGuard >= 0)
        job.bassPolarity = guardPolarity[(size_t) job.finalGuard];

    // Auto Mix, in the order the steps asked, each measurement starting from the volume the one
    // before it left, unless the lane's volume had been moved in between (then from that).
    // Per lane: `seen`, the volume the parameters show (its last ask's, or what a restore
    // left), and `value`, the one they would hold had every measurement landed at once.
    std::array<bool, numLanes> tracked {};
    std::array<float, numLanes> value {};
    for (const auto& mix : job.autoMix)
    {
        if (mix.restore != nullptr)
        {
            for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
            {
                if (! tracked[lane])
                    continue;
                // The snapshot held the measured volume unless the user had moved it before
                // it was taken; applying it sets that volume through the parameter again.
                if (mix.restore->captured[lane] == job.volumeSeen[lane] && job.volume[lane])
                {
                    job.volume[lane] = value[lane];
                    value[lane] = volumeAsStored (job.volumeRange, value[lane]);
                }
                else
                {
                    job.volume[lane].reset();
                    value[lane] = mix.restore->restored[lane];
                }
                job.volumeSeen[lane] = mix.restore->restored[lane];
                job.editsSeen[lane] = mix.restore->edits[lane];
            }
            continue;
        }

        const auto& ask = *mix.ask;
        const auto lane = (size_t) ask.ref.lane;
        if (! tracked[lane] || ask.settings.volume != job.volumeSeen[lane])
        {
            value[lane] = ask.settings.volume;
            job.volume[lane].reset();
        }
        tracked[lane] = true;
        job.volumeSeen[lane] = ask.settings.volume;
        job.editsSeen[lane] = ask.edits;

        auto settings = ask.settings;
        settings.volume = value[lane];
        if (mix.guard >= 0)
            settings.polarity = guardPolarity[(size_t) mix.guard];

        auto& l = bench.laneFor ((int) lane, mix.choice);
        const int semis = tg::semitoneTotal ((int) lane, ask.pitchDial, ask.autoSemi, tg::laneKeyOf (l), ask.key);

        auto loudness = memo.find ((int) lane, mix.choice, semis, settings);
        if (! loudness)
        {
            loudness = autoMixLoudness (l, (int) lane, semis, settings);
            memo.add ((int) lane, mix.choice, semis, settings, *loudness);
        }

        if (*loudness)
        {
            const auto volume = (float) tgdsp::autoMixVolume (value[lane], **loudness, tgdsp::kTargetDb[lane]);
            job.volume[lane] = volume;
            value[lane] = volumeAsStored (job.volumeRange, volume);
        }
        if (stale())
            return;
    }

    // The stored scenes' lanes, prepared for a switch at a bar line.
    for (const auto& ask : job.scenes)
    {
        job.prepared.push_back (tgscene::prepare (ask, stale));
        if (stale())
            return;
    }

    // The transpositions made on private lanes go to the views' lanes when the job lands.
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const int semis = job.semis[(size_t) lane];
        if (semis == 0 || ! job.reshift[(size_t) lane])
            continue;
        auto& l = bench.laneFor (lane, *job.reshift[(size_t) lane]);
        if (auto it = l.pitched.find (semis); it != l.pitched.end())
            job.shifted[(size_t) lane] = std::move (it->second);
    }
}
