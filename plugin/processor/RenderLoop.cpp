// The real-time render: host sync, the lane voices and the master bus.
// Audio thread only (prepareToPlay on the host thread, never concurrently with it).
#include "TapegrubProcessor.h"

using namespace tgparams;


void TapegrubProcessor::prepareToPlay (double rate, int maximumBlockSize)
{
    const double rateNow = juce::jmax (rate, 8000.0);
    sampleRate.store (rateNow);
    master.prepare (rateNow, maximumBlockSize);
    clock.stop(); // the next block starts from the host's position (or the phrase's start)

    {
        // The views' effect filters are reset under the lock: the message thread may be
        // re-pointing views at the same time when the host prepares on its own thread.
        const juce::SpinLock::ScopedLockType lock (lanes.lock());
        voices.prepare (rateNow, maximumBlockSize, lanes);
        // Every view's notches at the new rate, also for lanes whose new audio is still being
        // built (they play their old audio until it lands).
        lanes.retuneLocked (rateNow);

        // The views follow the new rate at once when the engine is ours to read (the message
        // thread); otherwise the refresh below does it, on the message thread.
        if (juce::MessageManager::existsAndIsCurrentThread())
            groove.repointViewsLocked();
    }

    pendingLaneMask.store (~0u);
    triggerAsyncUpdate();
}

void TapegrubProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    midi.clear();
    buffer.clear();

    const int n = buffer.getNumSamples();
    const int outChannels = buffer.getNumChannels();
    if (n <= 0 || outChannels <= 0)
        return;

    // Host position.
    double tempo = packBpm.load();
    TransportClock::Host host;
    if (auto* head = getPlayHead())
    {
        if (const auto pos = head->getPosition())
        {
            if (const auto bpm = pos->getBpm())
                tempo = *bpm;
            if (const auto ppq = pos->getPpqPosition(); ppq && *ppq >= 0.0)
                host.ppq = *ppq;
            if (const auto samples = pos->getTimeInSamples())
                host.samples = *samples;
            host.playing = pos->getIsPlaying();
        }
    }
    const bool hostPlaying = host.playing;

    tempo = liveTempo (tempo);
    liveStatus.hostBpm.store (tempo);

    bool playing = false;
    if (wasHostPlaying && ! hostPlaying)
    {
        // The host just stopped: the play switch goes off too (on the message thread).
        resetPlayRequest.store (true);
        audioWake.wake();
        wasHostPlaying = false;
    }
    else
    {
        wasHostPlaying = hostPlaying;
        playing = hostPlaying || readSwitch (cache.play, fallback::play);
    }
    liveStatus.playing.store (playing);

    const int phraseBars = readBarsPerPhrase (cache.bars);
    const double rate = sampleRate.load (std::memory_order_relaxed);
    const double samplesPerBar = 60.0 / tempo * rate * 4.0;
    const double phraseLen = samplesPerBar * phraseBars;

    if (! playing)
    {
        clock.stop();
        liveStatus.phraseProgress.store (0.0);
        master.stop();
        return;
    }

    // The block's place in the phrase; the clock moves on even when the block stays silent below.
    const double phraseBeats = 4.0 * phraseBars;
    const double beat = clock.blockStart (host, tempo, rate);
    const double playPos = std::fmod (std::fmod (beat, phraseBeats) + phraseBeats, phraseBeats) * (60.0 / tempo) * rate;
    clock.advance (n, tempo, rate);

    const juce::SpinLock::ScopedTryLockType lock (lanes.lock());
    if (! lock.isLocked())
    {
        // A writer is swapping lane audio: this block stays silent and the lanes fade back in.
        missedBlock.store (true);
        return;
    }
    if (missedBlock.exchange (false))
        for (int lane = 0; lane < numLanes; ++lane)
            lanes.view (lane).gain = 0.0f;

    master.beginBlock (n);
    voices.beginBlock (n);

    LaneVoices::Block block;
    block.numSamples = n;
    block.tempo = tempo;
    block.samplesPerBar = samplesPerBar;
    block.phraseLen = phraseLen;
    block.playPos = playPos;
    block.rawMix = readSwitch (cache.raw, fallback::raw) ? readFloat (cache.rawmix, fallback::rawmix) : 0.0f;
    const bool sparkleOn = readSwitch (cache.sparkle, fallback::sparkle) && cache.sparklemix != nullptr;
    block.sparkleMix = sparkleOn ? readFloat (cache.sparklemix, fallback::sparklemix) : 0.0f;
    block.anySolo = anySolo (cache);

    for (int lane = 0; lane < numLanes; ++lane)
    {
        auto& view = lanes.view (lane);
        if (view.left == nullptr || view.numSamples < 1)
            continue;

        if (! voices.render (lane, view, block, cache))
            continue;

        const auto* laneL = voices.left();
        const auto* laneR = voices.right();
        if (outChannels > 1)
        {
            buffer.addFrom (0, 0, laneL, n);
            buffer.addFrom (1, 0, laneR, n);
        }
        else
        {
            buffer.addFrom (0, 0, laneL, n, 0.5f);
            buffer.addFrom (0, 0, laneR, n, 0.5f);
        }

        const float send = 0.9f * readFloat (cache.fx[(size_t) lane][tgvoice::verb], kFxDefaults[tgvoice::verb]);
        if (send > 0.01f)
            master.send (laneL, laneR, n, send);
    }

    double blockEnd = playPos + n;
    while (blockEnd >= phraseLen)
        blockEnd -= phraseLen;
    liveStatus.phraseProgress.store (blockEnd / phraseLen);

    auto* outL = buffer.getWritePointer (0);
    auto* outR = outChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    const bool limited = master.finish (outL, outR, n, readSwitch (cache.mono, fallback::mono), readSwitch (cache.dc, fallback::dc));
    liveStatus.limiterActive.store (limited);
}
