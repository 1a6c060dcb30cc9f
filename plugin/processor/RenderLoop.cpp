// The real-time render: host sync, the lane voices and the master bus.
// Audio thread only (prepareToPlay on the host thread, never concurrently with it).
#include "TapegrubProcessor.h"

using namespace tgparams;


void TapegrubProcessor::prepareToPlay (double rate, int maximumBlockSize)
{
    const double rateNow = juce::jmax (rate, 8000.0);
    sampleRate.store (rateNow);
    master.prepare (rateNow, maximumBlockSize);
    clock.stop();
    armedScene = -1;
    lateSceneSwitch = false; // the next block starts from the host's position (or the phrase's start)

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
    const int n = buffer.getNumSamples();
    const int outChannels = buffer.getNumChannels();

    // Scene notes (C1 to G1, any channel, velocity above 0), read from the raw bytes: no
    // message object, no allocation. A note for an empty slot is ignored.
    sceneNotes.count = 0;
    for (const auto meta : midi)
    {
        if (meta.numBytes < 3 || (meta.data[0] & 0xF0) != 0x90 || meta.data[2] == 0)
            continue;
        const int slot = tgscene::slotForNote (meta.data[1]);
        if (slot < 0 || lanes.slotState (slot) == LaneHandOff::empty || sceneNotes.count >= (int) sceneNotes.at.size())
            continue;
        sceneNotes.at[(size_t) sceneNotes.count] = juce::jlimit (0, juce::jmax (n - 1, 0), meta.samplePosition);
        sceneNotes.slot[(size_t) sceneNotes.count] = slot;
        ++sceneNotes.count;
    }
    midi.clear();
    buffer.clear();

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
        // Stopped: the newest note recalls its scene at once.
        if (sceneNotes.count > 0)
            armedScene = sceneNotes.slot[(size_t) sceneNotes.count - 1];
        if (armedScene >= 0)
        {
            const juce::SpinLock::ScopedTryLockType lock (lanes.lock());
            if (lock.isLocked())
                trySceneSwitch();
        }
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

    const double quartersPerSample = tempo / 60.0 / rate;
    const juce::SpinLock::ScopedTryLockType lock (lanes.lock());
    if (! lock.isLocked())
    {
        // A writer is swapping lane audio: this block stays silent and the lanes fade back in.
        // A scene due at a bar line inside it switches on the next block's first sample.
        missedBlock.store (true);
        if (sceneNotes.count > 0)
            armedScene = sceneNotes.slot[(size_t) sceneNotes.count - 1];
        lateSceneSwitch = lateSceneSwitch || (armedScene >= 0 && firstBarSample (beat, quartersPerSample, 0) < n);
        return;
    }
    if (missedBlock.exchange (false))
        for (int lane = 0; lane < numLanes; ++lane)
            lanes.playing (lane).gain = 0.0f;
    if (std::exchange (lateSceneSwitch, false) && armedScene >= 0)
        trySceneSwitch();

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

    // The block in stretches: a scene armed by a note switches on the first sample of the next
    // bar line at or after the note (a note on a bar line's sample switches there). Without a
    // scene armed the block is one stretch.
    int pos = 0, nextNote = 0;
    while (pos < n)
    {
        while (nextNote < sceneNotes.count && sceneNotes.at[(size_t) nextNote] <= pos)
            armedScene = sceneNotes.slot[(size_t) nextNote++];
        int end = nextNote < sceneNotes.count ? sceneNotes.at[(size_t) nextNote] : n;
        if (armedScene >= 0)
        {
            int bar = firstBarSample (beat, quartersPerSample, pos);
            if (bar == pos && ! trySceneSwitch())
                bar = firstBarSample (beat, quartersPerSample, pos + 1); // still being prepared: the next bar line
            if (armedScene >= 0 && bar > pos)
                end = juce::jmin (end, bar);
        }
        renderLanes (buffer, pos, end - pos, block);
        pos = end;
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

int TapegrubProcessor::firstBarSample (double blockBeat, double quartersPerSample, int from) noexcept
{
    // Bars of four quarter notes from the timeline's zero. The tolerances keep a bar line that
    // falls on a sample on that sample, whatever rounding the position carries.
    const double at = blockBeat + from * quartersPerSample;
    const double barLine = std::ceil (at / 4.0 - 1e-9) * 4.0;
    const double offset = (barLine - blockBeat) / quartersPerSample;
    if (! std::isfinite (offset) || offset > 1.0e9)
        return std::numeric_limits<int>::max();
    return juce::jmax (from, (int) std::ceil (offset - 1e-6));
}

bool TapegrubProcessor::trySceneSwitch() noexcept
{
    // Holding the lane lock. Ready: the slot goes on air; still being prepared: it waits for
    // a later bar line; emptied since: the note is dropped.
    const auto state = lanes.slotState (armedScene);
    if (state == LaneHandOff::stored)
        return false;
    if (state == LaneHandOff::ready)
    {
        lanes.switchToLocked (armedScene);
        liveStatus.sceneSwitches.fetch_add (1);
        sceneWake.store (true);
        audioWake.wake();
    }
    armedScene = -1;
    return true;
}

void TapegrubProcessor::renderLanes (juce::AudioBuffer<float>& buffer, int start, int count, const LaneVoices::Block& whole) noexcept
{
    if (count <= 0)
        return;
    LaneVoices::Block block = whole;
    block.numSamples = count;
    block.playPos = whole.playPos + start;
    while (block.playPos >= block.phraseLen)
        block.playPos -= block.phraseLen;

    const int outChannels = buffer.getNumChannels();
    for (int lane = 0; lane < numLanes; ++lane)
    {
        auto& view = lanes.playing (lane);
        if (view.left == nullptr || view.numSamples < 1)
            continue;

        const LaneVoices::MixBus bus { buffer.getWritePointer (0, start),
                                       outChannels > 1 ? buffer.getWritePointer (1, start) : nullptr };
        const auto rendered = voices.render (lane, view, block, cache, bus);
        if (rendered == LaneVoices::Rendered::silent)
            continue;

        const auto* laneL = voices.left();
        const auto* laneR = voices.right();
        if (rendered == LaneVoices::Rendered::inScratch)
        {
            if (outChannels > 1)
            {
                buffer.addFrom (0, start, laneL, count);
                buffer.addFrom (1, start, laneR, count);
            }
            else
            {
                buffer.addFrom (0, start, laneL, count, 0.5f);
                buffer.addFrom (0, start, laneR, count, 0.5f);
            }
        }

        const float send = 0.9f * readFloat (cache.fx[(size_t) lane][tgvoice::verb], kFxDefaults[tgvoice::verb]);
        if (send > 0.01f)
            master.send (laneL, laneR, start, count, send);
    }
}
