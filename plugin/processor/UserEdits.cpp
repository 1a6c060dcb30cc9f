// The user's edits of parameters with the editor's controls: one host gesture and one undo step
// each, recorded here rather than by the controls. Message thread only.
#include "TapegrubProcessor.h"

using namespace tgparams;

namespace
{
// Casts the looked-up parameter to its concrete type. The result is null for an unknown ID or a
// wrong type, which the assertion reports only in debug builds.
template <typename Param>
Param* typed (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    auto* p = dynamic_cast<Param*> (tree.getParameter (id));
    jassert (p != nullptr);
    return p;
}
} // namespace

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

// One host gesture setting a parameter to a plain value: the only place a whole gesture is
// written out.
static void gestureTo (juce::RangedAudioParameter& p, float plainValue)
{
    p.beginChangeGesture();
    // The plain value is mapped into 0..1 by the parameter's own range before the host is told.
    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    p.endChangeGesture();
}

void TapegrubProcessor::setByUser (juce::RangedAudioParameter& p, float plainValue)
{
    // The step is taken before the value moves, so undo returns to the value held before the edit.
    pushUndo();
    gestureTo (p, plainValue);
}

void TapegrubProcessor::toggleByUser (juce::AudioParameterBool& p)
{
    // Writes the opposite of the current state: true gives 0, false gives 1.
    setByUser (p, p.get() ? 0.0f : 1.0f);
}

void TapegrubProcessor::beginDrag (juce::RangedAudioParameter& p)
{
    // A drag records one undo step here at its start; dragTo moves add none.
    pushUndo();
    p.beginChangeGesture();
}

void TapegrubProcessor::dragTo (juce::RangedAudioParameter& p, float normalised)
{
    // A normalised position clamped to 0..1, with no conversion from a plain value.
    p.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
}

void TapegrubProcessor::endDrag (juce::RangedAudioParameter& p)
{
    p.endChangeGesture();
}

void TapegrubProcessor::setKeyLockByUser (bool on)
{
    // Only this change is an undo step. Switching on then resets each lane's Pitch dial in a
    // gesture of its own; switching off keeps the dials.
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
    // Recorded before KEY goes off, so the step precedes both the key switch and the dial's
    // change.
    pushUndo();
    const bool keyWasOn = handles.keyOn->get();
    if (keyWasOn)
        gestureTo (*handles.keyOn, 0.0f);
    // Left open: the caller must close it with endDrag on this lane's Pitch parameter.
    handles.fx[(size_t) lane][fxPitch]->beginChangeGesture();
    return keyWasOn;
}
