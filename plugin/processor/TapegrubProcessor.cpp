// Processor shell: construction order, host answers, the editor's status.
#include "TapegrubProcessor.h"

TapegrubProcessor::TapegrubProcessor (LaneWorker::Mode laneWork)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", makeLayout()),
      laneWorker (laneWork)
{
    random.setSeedRandomly();
    // The processor's engine only chooses; the lane work builds every lane's audio.
    engine.deferAudio = true;
    makeHandles();
    addListeners();

    std::array<juce::AudioProcessorParameter*, numLanes> volumes {};
    for (int lane = 0; lane < numLanes; ++lane)
        volumes[(size_t) lane] = parameters.getParameter (volId (lane));
    volumeEdits.attach (volumes);
}

TapegrubProcessor::~TapegrubProcessor()
{
    // Loader threads and queued callbacks check the loader's lifetime flag before touching
    // the processor; the workers are cancelled and joined here. No lane job lands from now
    // on, and the lane worker (which reads the engine's loops) is joined first.
    laneWorker.shutdown();
    loader.shutdown();
    cancelPendingUpdate();
    removeListeners();
    volumeEdits.detach();
}

bool TapegrubProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    if (layout.getMainInputChannels() > 0)
        return false;

    const auto out = layout.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

juce::RangedAudioParameter* TapegrubProcessor::parameter (const juce::String& id) const
{
    return parameters.getParameter (id);
}

ProcessorStatus TapegrubProcessor::status() const
{
    ProcessorStatus s;
    s.playGeneration = liveStatus.playGeneration.load();
    s.playing = liveStatus.playing.load();
    s.phraseProgress = liveStatus.phraseProgress.load();
    s.limiterActive = liveStatus.limiterActive.load();

    const auto sink = loader.progress();
    s.loadFraction = sink->fraction.load();
    s.loadMessage = sink->getMessage();

    s.canUndo = history.canUndo();
    s.canRedo = history.canRedo();
    s.canGrubhole = history.canGrubhole();

    s.packLoaded = engine.packLoaded;
    s.packName = engine.packName;
    s.packBpm = engine.packBpm;
    s.loopCount = engine.loopCount;
    s.oneShotCount = engine.oneShotCount;
    s.movedCount = engine.movedCount;
    s.skippedCount = engine.skippedCount;
    s.restoring = session.restoreInProgress.load();

    for (int i = 0; i < numLanes; ++i)
        s.lanes[(size_t) i] = laneStatus (i);
    return s;
}

LaneStatus TapegrubProcessor::laneStatus (int lane) const
{
    LaneStatus out;
    if (lane < 0 || lane >= numLanes)
        return out;

    const auto& l = engine.lanes[(size_t) lane];
    out.loopName = l.loopName;
    out.pending = l.audioPending;
    out.hasAudio = l.play.getNumSamples() > 0;
    out.candidates = (int) l.loops.size();
    out.bpm = l.bpm;
    out.bars = l.bars;
    out.playBars = l.playBars;
    out.cropLen = l.cropLen;
    out.cropStart = l.cropStart;
    out.beatShift = l.beatShift;
    out.autoSemi = l.autoSemi;
    // A pending lane's key is its old audio's: not shown as the new loop's.
    out.semitones = l.audioPending ? tgparams::pitchDialSemitones (cache, lane) + l.autoSemi : laneSemitoneTotal (lane);
    out.keyRoot = l.audioPending ? -1 : l.keyRoot;
    out.keyMinor = l.keyMinor;
    out.held = tgparams::readSwitch (cache.hold[(size_t) lane], tgparams::fallback::hold);
    out.polarity = lanes.view (lane).polarity;
    return out;
}

juce::AudioBuffer<float> TapegrubProcessor::laneMonoSum (int lane, bool wholeLoop) const
{
    juce::AudioBuffer<float> mono (1, 0);
    if (lane < 0 || lane >= numLanes)
        return mono;

    const auto& l = engine.lanes[(size_t) lane];
    if (wholeLoop)
        tg::makeMonoSum (l.source, mono);
    else if (l.play.getNumChannels() > 0 && l.mono.getNumSamples() > 0)
        mono.makeCopyOf (l.mono);
    return mono;
}

void TapegrubProcessor::setPackBpm (double bpm)
{
    engine.packBpm = bpm;
    packBpm.store (bpm);
}

// The factory entry the plug-in wrappers call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TapegrubProcessor();
}
