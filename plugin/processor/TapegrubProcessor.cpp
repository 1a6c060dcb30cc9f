// The host adapter's construction, its parameters (handles, listener, the user's gestures) and
// the answers it gives the host and the editor. The groove itself is the session's
// (GrooveSession); the state in and out is ProcessorState.cpp, the audio thread RenderLoop.cpp.
#include "TapegrubProcessor.h"

using namespace tgparams;

namespace
{
// Looks a parameter up by ID and casts it to the concrete type. The cast yields null for an
// unknown ID or a different type, and the assertion catches that only in debug builds.
template <typename Param>
Param* typed (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    auto* p = dynamic_cast<Param*> (tree.getParameter (id));
    jassert (p != nullptr);
    return p;
}

// One host gesture setting a parameter to a plain value: the only place a whole gesture is
// written out.
void gestureTo (juce::RangedAudioParameter& p, float plainValue)
{
    p.beginChangeGesture();
    // convertTo0to1 maps the plain value onto the parameter's range, because setValueNotifyingHost
    // takes a normalised value.
    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    p.endChangeGesture();
}
} // namespace

TapegrubProcessor::TapegrubProcessor (LaneWorker::Mode laneWork)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", makeLayout()),
      cache (bindCache (parameters)),
      groove ({ parameters, cache, lanes, liveStatus, sampleRate, packBpm, volumeEdits, keyDirty,
                [this] (unsigned int laneMask)
                {
                    // The session's lane requests are ORed into the same mask the listener fills,
                    // so both kinds of request merge into one message-thread update.
                    pendingLaneMask.fetch_or (laneMask);
                    triggerAsyncUpdate();
                } },
              laneWork)
{
    // The handles are filled first, because the listeners and volumeEdits use the volume handles,
    // which are null until makeHandles runs.
    makeHandles();
    addListeners();

    std::array<juce::AudioProcessorParameter*, numLanes> volumes {};
    for (int lane = 0; lane < numLanes; ++lane)
        volumes[(size_t) lane] = handles.volume[(size_t) lane];
    volumeEdits.attach (volumes);
}

TapegrubProcessor::~TapegrubProcessor()
{
    // The session's destructor (it is the last member) joins the lane worker and the loads'
    // workers; queued callbacks check the loader's lifetime flag before touching anything.
    cancelPendingUpdate();
    removeListeners();
    volumeEdits.detach();
}

bool TapegrubProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    // Any main input is refused; the output may be mono or stereo.
    if (layout.getMainInputChannels() > 0)
        return false;

    const auto out = layout.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

// --- parameters ---------------------------------------------------------------------------------

void TapegrubProcessor::makeHandles()
{
    auto& h = handles;
    h.lenmode = typed<juce::AudioParameterChoice> (parameters, "lenmode");
    h.bars = typed<juce::AudioParameterChoice> (parameters, "bars");
    h.root = typed<juce::AudioParameterChoice> (parameters, "root");
    h.scale = typed<juce::AudioParameterChoice> (parameters, "scale");
    h.lentrim = typed<juce::AudioParameterFloat> (parameters, "lentrim");
    h.sparkleMix = typed<juce::AudioParameterFloat> (parameters, "sparklemix");
    h.rawMix = typed<juce::AudioParameterFloat> (parameters, "rawmix");
    h.keyOn = typed<juce::AudioParameterBool> (parameters, "keyon");
    h.sparkle = typed<juce::AudioParameterBool> (parameters, "sparkle");
    h.raw = typed<juce::AudioParameterBool> (parameters, "raw");
    h.dc = typed<juce::AudioParameterBool> (parameters, "dc");
    h.mono = typed<juce::AudioParameterBool> (parameters, "mono");
    h.deres = typed<juce::AudioParameterBool> (parameters, "deres");
    h.phase = typed<juce::AudioParameterBool> (parameters, "phase");
    h.autoMix = typed<juce::AudioParameterBool> (parameters, "automix");
    h.play = typed<juce::AudioParameterBool> (parameters, "play");
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto l = (size_t) lane;
        const juce::String i (lane);
        h.volume[l] = typed<juce::AudioParameterFloat> (parameters, volId (lane));
        h.mute[l] = typed<juce::AudioParameterBool> (parameters, "mute_" + i);
        h.solo[l] = typed<juce::AudioParameterBool> (parameters, "solo_" + i);
        h.hold[l] = typed<juce::AudioParameterBool> (parameters, "hold_" + i);
        for (int fx = 0; fx < kNumFx; ++fx)
            h.fx[l][(size_t) fx] = typed<juce::AudioParameterFloat> (parameters, fxId (lane, fx));
    }
}

juce::RangedAudioParameter* TapegrubProcessor::parameter (const juce::String& id) const
{
    return parameters.getParameter (id);
}

void TapegrubProcessor::setLaneFX (int lane, int fx, float value)
{
    // An ID the tree does not know is skipped without complaint. There is no gesture and no undo
    // step, unlike the user edits below.
    if (auto* p = parameters.getParameter (fxId (lane, fx)))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

bool TapegrubProcessor::laneEnabled (int lane) const
{
    // A lane out of range answers false before the cache is read.
    return lane >= 0 && lane < numLanes && laneHeard (cache, lane);
}

void TapegrubProcessor::addListeners()
{
    for (const auto& id : listenedParameterIds())
        parameters.addParameterListener (id, this);
}

void TapegrubProcessor::removeListeners()
{
    for (const auto& id : listenedParameterIds())
        parameters.removeParameterListener (id, this);
}

void TapegrubProcessor::parameterChanged (const juce::String& id, float)
{
    // Every bit is set, so any lane index reads as pending.
    constexpr unsigned int allLanes = ~0u;

    if (id == "root" || id == "scale" || id == "keyon")
        keyDirty.store (true);

    // Lane parameters carry the lane number after their first underscore, and an ID without one
    // touches every lane. For example, "mute_3" gives digits 1 and lane 3, so bit 1u << 3 = 8 is
    // ORed in, while "lentrim" stores allLanes.
    const int underscore = id.indexOfChar ('_');
    if (underscore < 0)
    {
        pendingLaneMask.store (allLanes);
    }
    else
    {
        int lane = 0, digits = 0;
        // Saturates: any number of 7 or more means "every lane", however long it is.
        for (auto p = id.getCharPointer() + (underscore + 1); p.isDigit(); ++p, ++digits)
            lane = juce::jmin (lane * 10 + (int) (*p - '0'), 1000);

        // An underscore followed by no digits also falls back to refreshing every lane.
        if (digits > 0 && lane < kNumLanes)
            pendingLaneMask.fetch_or (1u << lane);
        else
            pendingLaneMask.store (allLanes);
    }

    audioWake.wake();
}

void TapegrubProcessor::handleAsyncUpdate()
{
    // A scene the audio thread put on air is handed over before the lane refresh below runs.
    if (sceneWake.exchange (false))
        groove.absorbSceneSwitch();

    // The host stopped, so the play switch goes off with a plain notify, with no gesture and no
    // undo step.
    if (resetPlayRequest.exchange (false))
        handles.play->setValueNotifyingHost (0.0f);

    // Each exchange takes a flag and clears it in one step, so bits another thread sets after this
    // read stay for the next update and are not lost.
    const bool keyChanged = keyDirty.exchange (false);
    groove.parametersChanged (keyChanged, pendingLaneMask.exchange (0));
}

// --- the user's edits with a control: one host gesture and one undo step each ---------------------

void TapegrubProcessor::setByUser (juce::RangedAudioParameter& p, float plainValue)
{
    // The undo step is recorded before the value changes, so it holds the state to return to.
    groove.pushUndo();
    gestureTo (p, plainValue);
}

void TapegrubProcessor::toggleByUser (juce::AudioParameterBool& p)
{
    // Reads the current state and writes its opposite: on gives 0, off gives 1.
    setByUser (p, p.get() ? 0.0f : 1.0f);
}

void TapegrubProcessor::beginDrag (juce::RangedAudioParameter& p)
{
    // Only the start of a drag records an undo step; dragTo moves are not steps, and the gesture
    // stays open until endDrag.
    groove.pushUndo();
    p.beginChangeGesture();
}

void TapegrubProcessor::dragTo (juce::RangedAudioParameter& p, float normalised)
{
    // Clamped to 0..1; this value is already normalised, not plain.
    p.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
}

void TapegrubProcessor::endDrag (juce::RangedAudioParameter& p)
{
    p.endChangeGesture();
}

void TapegrubProcessor::setPlaySwitch (bool on)
{
    // No pushUndo here, so undo and redo never change the play switch.
    gestureTo (*handles.play, on ? 1.0f : 0.0f);
}

void TapegrubProcessor::setKeyLockByUser (bool on)
{
    // KEY's own change is the undo step, and the Pitch resets that follow are separate gestures
    // but not further steps. Switching KEY off leaves every dial where it is.
    setByUser (*handles.keyOn, on ? 1.0f : 0.0f);
    if (! on)
        return;
    for (auto& laneFx : handles.fx)
        gestureTo (*laneFx[fxPitch], kFxDefaults[fxPitch]);
}

bool TapegrubProcessor::beginPitchDrag (int lane)
{
    if (lane < 0 || lane >= numLanes)
        return false;
    // Recorded before KEY is switched off, so the step comes before both the key switch and the
    // dial's change.
    groove.pushUndo();
    const bool keyWasOn = handles.keyOn->get();
    if (keyWasOn)
        gestureTo (*handles.keyOn, 0.0f);
    // The gesture is left open; the caller closes it with endDrag on this lane's Pitch parameter.
    handles.fx[(size_t) lane][fxPitch]->beginChangeGesture();
    return keyWasOn;
}

// The factory entry the plug-in wrappers call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TapegrubProcessor();
}
