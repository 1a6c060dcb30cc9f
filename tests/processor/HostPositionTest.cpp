// The groove's position against hosts as they are: many hand plug-ins a musical position
// rounded to a grid (1/1920 or 1/960 of a quarter note) beside an exact sample position. The
// output must not move with that rounding, and seeks, loop jumps and tempo changes must still
// be followed.
#include "support/ProcessorProbe.h"
#include "support/ProcessorRig.h"

#include <cmath>
#include <vector>

namespace
{
// A host transport: an exact timeline position in samples, and a musical position computed
// from it (constant tempo, or integrated block by block under tempo automation) and rounded
// to 1/grid of a quarter note (grid 0: exact).
struct RoundingHost : juce::AudioPlayHead
{
    double rate = 48000.0, bpm = 120.0;
    int grid = 0;
    juce::int64 samples = 0;
    double ppq = 0.0;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeInSamples (samples);
        info.setTimeInSeconds ((double) samples / rate);
        info.setPpqPosition (grid > 0 ? std::round (ppq * grid) / grid : ppq);
        info.setIsPlaying (playing);
        return info;
    }

    void seek (juce::int64 to)
    {
        samples = to;
        ppq = (double) to / rate * bpm / 60.0;
    }

    void advance (int n)
    {
        samples += n;
        ppq += n / rate * bpm / 60.0;
    }
};

// Loops with sharp, bright hits on three lanes: a position off by a sample shows.
void stock (TapegrubProcessor& p)
{
    juce::Random noise (7);
    for (const int lane : { (int) tg::kick, (int) tg::hats, (int) tg::perc1 })
    {
        auto audio = tgtest::makeBuffer (4 * 88200, [&noise, lane] (int, int i) {
            const int beat = 22050 / (lane + 1);
            const int inHit = i % beat;
            return inHit < 400 ? (noise.nextFloat() * 2.0f - 1.0f) * std::exp (-inHit / 80.0f) : 0.0;
        });
        tgtest::installLoop (p, lane, std::move (audio), 44100.0, 120.0, 4);
    }
}

struct Render
{
    juce::AudioBuffer<float> out;
    std::vector<double> progress, expected; // the groove's and the host's phrase position after each block
    std::vector<int> blocks;
};

// Plays from the host's position start, blocks in turn from schedule; between blocks, script
// may move the host (a seek, a loop jump, a tempo change).
Render play (RoundingHost& host, juce::int64 start, const std::vector<int>& schedule, int total,
             const std::function<void (RoundingHost&, int block)>& script = {})
{
    TapegrubProcessor p (LaneWorker::Mode::inline_);
    p.setRateAndBufferSizeDetails (host.rate, 1024);
    p.prepareToPlay (host.rate, 1024);
    p.setPlayHead (&host);
    tgtest::neutralMaster (p);
    tgtest::setParam (p, "bars", 0.0f); // one-bar phrases: the phrase wraps often
    p.handleUpdateNowIfNeeded();
    stock (p);

    host.seek (start);
    Render r;
    r.out.setSize (2, total);
    juce::AudioBuffer<float> buffer (2, 1024);
    juce::MidiBuffer midi;
    for (int done = 0, k = 0; done < total; ++k)
    {
        if (script)
            script (host, k);
        const int n = juce::jmin (schedule[(size_t) k % schedule.size()], total - done);
        buffer.setSize (2, n, false, false, true);
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            r.out.copyFrom (c, done, buffer, c, 0, n);
        host.advance (n);
        done += n;

        r.progress.push_back (p.live().phraseProgress.load());
        const double bar = 4.0;
        r.expected.push_back (std::fmod (host.ppq, bar) / bar);
        r.blocks.push_back (n);
    }
    return r;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

// The groove's phrase position after each block agrees with the host's within one block.
void expectInPhase (const Render& r, double rate, double bpm, int fromBlock)
{
    const double barSamples = rate * 240.0 / bpm;
    for (size_t k = (size_t) fromBlock; k < r.progress.size(); ++k)
    {
        double off = std::abs (r.progress[k] - r.expected[k]);
        off = std::min (off, 1.0 - off) * barSamples; // across the wrap
        EXPECT_LE (off, (double) r.blocks[k]) << "block " << k;
    }
}
} // namespace

TEST (HostPosition, RoundedMusicalPositionsGiveTheExactRender)
{
    const std::vector<std::vector<int>> schedules { { 64 }, { 512 }, { 1024 }, { 512, 64, 1000, 1, 333, 1024, 17 } };
    for (const double bpm : { 120.0, 97.3 })
        for (const double rate : { 44100.0, 48000.0 })
            for (const auto& schedule : schedules)
            {
                const int total = (int) (2.5 * rate);
                const juce::int64 start = 12345; // not on any grid
                RoundingHost exact;
                exact.rate = rate;
                exact.bpm = bpm;
                const auto reference = play (exact, start, schedule, total);
                ASSERT_GT (reference.out.getMagnitude (0, total), 0.05f);

                for (const int grid : { 1920, 960 })
                {
                    SCOPED_TRACE (testing::Message() << bpm << " BPM, " << rate << " Hz, blocks of " << schedule[0]
                                                     << (schedule.size() > 1 ? " (varying)" : "") << ", 1/" << grid);
                    RoundingHost rounding = exact;
                    rounding.grid = grid;
                    const auto r = play (rounding, start, schedule, total);
                    EXPECT_EQ (largestDifference (r.out, reference.out), 0.0f);
                }
            }
}

TEST (HostPosition, SeeksLoopJumpsAndTempoChangesAreFollowed)
{
    struct Case
    {
        const char* what;
        std::function<void (RoundingHost&, int block)> script;
    };
    const Case cases[] {
        { "a seek forward and one back", [] (RoundingHost& h, int k) {
              if (k == 20)
                  h.seek (h.samples + 30011);
              if (k == 50)
                  h.seek (777);
          } },
        { "a cycle of 2.3 beats", [] (RoundingHost& h, int) {
              const auto loopStart = (juce::int64) (1.0 * 60.0 / h.bpm * h.rate);
              const auto loopEnd = (juce::int64) (3.3 * 60.0 / h.bpm * h.rate);
              if (h.samples >= loopEnd)
                  h.seek (loopStart + (h.samples - loopEnd));
          } },
        { "tempo automated every block", [] (RoundingHost& h, int k) { h.bpm = 110.0 + 20.0 * std::sin (k * 0.05); } },
        { "a tempo jump", [] (RoundingHost& h, int k) {
              if (k == 30)
                  h.bpm = 140.0;
          } },
    };

    for (const auto& c : cases)
        for (const int grid : { 0, 1920 })
        {
            SCOPED_TRACE (testing::Message() << c.what << ", 1/" << grid);
            RoundingHost host;
            host.grid = grid;
            const auto r = play (host, 0, { 512 }, 48000 * 3, c.script);
            expectInPhase (r, host.rate, host.bpm, 0);
        }
}
