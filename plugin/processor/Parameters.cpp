// Parameter layout, identifiers and the raw-value cache.
#include "Parameters.h"

#include <cmath>
#include <optional>

namespace tgparams
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// The range starts at 0 with an interval of 0, so it is continuous. Every identifier is created
// with version 1.
void addFloat (Layout& layout, const juce::String& id, const juce::String& name,
               float maxValue, float skew, float defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                             juce::NormalisableRange<float> (0.0f, maxValue, 0.0f, skew),
                                                             defaultValue));
}

void addBool (Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
}

void addChoice (Layout& layout, const juce::String& id, const juce::String& name,
                const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    Layout layout;

    // The order below is the host-visible identity of the plug-in: never reorder.
    addChoice (layout, "lenmode", "Transients", { "OFF", "S", "M", "L" }, defaults::lenmode);
    addFloat (layout, "lentrim", "Transients Trim", 1.0f, 1.0f, defaults::lentrim);
    addChoice (layout, "bars", "Bars", { "1", "2", "4", "8" }, defaults::bars);
    addBool (layout, "keyon", "Key Lock", defaults::keyon);
    addChoice (layout, "root", "Root", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, defaults::root);
    addChoice (layout, "scale", "Scale", { "Major", "Minor" }, defaults::scale);
    addBool (layout, "sparkle", "Sparkle On", defaults::sparkle);
    addFloat (layout, "sparklemix", "Sparkle Mix", 1.0f, 1.0f, defaults::sparklemix);
    addBool (layout, "raw", "Raw On", defaults::raw);
    addFloat (layout, "rawmix", "Raw Mix", 1.0f, 1.0f, defaults::rawmix);
    addBool (layout, "dc", "DC Filter", defaults::dc);
    addBool (layout, "mono", "Bass Mono", defaults::mono);
    addBool (layout, "deres", "De-Res", defaults::deres);
    addBool (layout, "phase", "Phase Guard", defaults::phase);
    addBool (layout, "automix", "Auto Mix", defaults::automix);
    addBool (layout, "play", "Play", defaults::play);

    // Each lane adds, in this order, vol_N, mute_N, solo_N, hold_N and then fx_N_0 onward. These
    // names must match the ones bindCache looks up.
    for (int lane = 0; lane < kNumLanes; ++lane)
    {
        const juce::String laneName (kLaneParamNames[(size_t) lane]);
        const juce::String i (lane);
        addFloat (layout, volId (lane), laneName + " Vol", 4.0f, 0.4141f, defaults::volume);
        addBool (layout, "mute_" + i, laneName + " Mute", defaults::mute);
        addBool (layout, "solo_" + i, laneName + " Solo", defaults::solo);
        addBool (layout, "hold_" + i, laneName + " Hold", defaults::hold);

        for (int fx = 0; fx < kNumFx; ++fx)
            addFloat (layout, fxId (lane, fx), laneName + " " + kFxNames[(size_t) fx], 1.0f, 1.0f, kFxDefaults[(size_t) fx]);
    }

    return layout;
}

juce::String volId (int lane)
{
    return "vol_" + juce::String (lane);
}

// For example, lane 2 with effect 3 gives "fx_2_3".
juce::String fxId (int lane, int fx)
{
    return "fx_" + juce::String (lane) + "_" + juce::String (fx);
}

// Holds the tree's raw-value pointers, which are valid only while the tree lives. An id missing
// from the layout leaves its entry null.
ParamCache bindCache (juce::AudioProcessorValueTreeState& tree)
{
    ParamCache cache;
    auto raw = [&tree] (const juce::String& id) { return tree.getRawParameterValue (id); };

    for (int lane = 0; lane < kNumLanes; ++lane)
    {
        const auto l = (size_t) lane;
        const juce::String i (lane);
        cache.vol[l] = raw (volId (lane));
        cache.mute[l] = raw ("mute_" + i);
        cache.solo[l] = raw ("solo_" + i);
        cache.hold[l] = raw ("hold_" + i);
        for (int fx = 0; fx < kNumFx; ++fx)
            cache.fx[l][(size_t) fx] = raw (fxId (lane, fx));
    }

    cache.bars = raw ("bars");
    cache.lenmode = raw ("lenmode");
    cache.lentrim = raw ("lentrim");
    cache.keyon = raw ("keyon");
    cache.root = raw ("root");
    cache.scale = raw ("scale");
    cache.sparkle = raw ("sparkle");
    cache.sparklemix = raw ("sparklemix");
    cache.raw = raw ("raw");
    cache.rawmix = raw ("rawmix");
    cache.dc = raw ("dc");
    cache.mono = raw ("mono");
    cache.deres = raw ("deres");
    cache.phase = raw ("phase");
    cache.automix = raw ("automix");
    cache.play = raw ("play");
    return cache;
}

// Lists deres, phase, then each lane's pitch effect and mute, then the three key parameters: 2 *
// kNumLanes + 5 ids in all.
juce::StringArray listenedParameterIds()
{
    juce::StringArray ids { "deres", "phase" };
    for (int lane = 0; lane < kNumLanes; ++lane)
    {
        ids.add (fxId (lane, fxPitch));
        ids.add ("mute_" + juce::String (lane));
    }
    ids.addArray ({ "keyon", "root", "scale" });
    return ids;
}

namespace
{
// The value a tree saves for a float parameter set to normalised n: the parameter keeps
// convertFrom0to1 (n), reports its normalised value back through convertTo0to1, and the tree
// stores convertFrom0to1 of that.
float savedFormOf (const juce::RangedAudioParameter& p, float n)
{
    return p.convertFrom0to1 (p.convertTo0to1 (p.convertFrom0to1 (n)));
}

// A normalised value whose saved form is exactly `saved`: the plain conversion, or one of the
// floats next to it. Nothing when none within reach (a value no parameter produced).
std::optional<float> normalisedSavingAs (const juce::RangedAudioParameter& p, float saved)
{
    constexpr int kReach = 64; // float steps each way; the conversions' rounding stays within a few
    // The search starts at the plain conversion and steps one float outward each way per round. Up
    // is tried before down, and round 0 checks the start itself.
    const float start = p.convertTo0to1 (saved);
    float up = start, down = start;
    for (int step = 0; step <= kReach; ++step)
    {
        if (savedFormOf (p, up) == saved)
            return up;
        if (savedFormOf (p, down) == saved)
            return down;
        up = std::nextafter (up, 2.0f);
        down = std::nextafter (down, -1.0f);
    }
    return std::nullopt;
}
} // namespace

// For each saved float parameter whose live value differs from the saved one, sets the normalised
// value that saves back as exactly that value. A non-float parameter, an unknown id, a missing or
// non-finite value, or a value with no match within reach is left as it is.
void restoreExactValues (juce::AudioProcessorValueTreeState& tree, const juce::ValueTree& saved)
{
    for (const auto& child : saved)
    {
        const auto id = child.getProperty ("id").toString();
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (tree.getParameter (id));
        const auto* raw = tree.getRawParameterValue (id);
        if (p == nullptr || raw == nullptr || ! child.hasProperty ("value"))
            continue;

        // The property is read as a double and then narrowed to float.
        const auto value = (float) (double) child.getProperty ("value");
        if (! std::isfinite (value) || raw->load() == value)
            continue;
        if (const auto n = normalisedSavingAs (*p, value))
            p->setValueNotifyingHost (*n);
    }
}
} // namespace tgparams
