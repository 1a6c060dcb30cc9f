// tapegrub info: the host-visible identity of the plug-in as one JSON document.
#include "Commands.h"
#include "processor/TapegrubProcessor.h"
#include <iostream>

namespace
{
// Float parameter values are stored as float; print them as the short decimal they were
// written as (0.4141, not 0.41409999132156372).
juce::var plain (float v)
{
    // Formatting with six decimal places and reading the text back drops the float's binary tail.
    // For example, 0.41409999… becomes "0.414100", which prints as 0.4141.
    return juce::String (v, 6).getDoubleValue();
}

// The bool and choice casts are tried before the generic branch, so only parameters of neither
// kind report min, max and skew.
juce::var describe (juce::RangedAudioParameter& p)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", p.getParameterID());
    o->setProperty ("name", p.getName (256));

    if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
    {
        o->setProperty ("type", "bool");
        // The default is stored normalised, so a bool reads as on only when that value is above
        // the midpoint.
        o->setProperty ("default", p.getDefaultValue() > 0.5f);
    }
    else if (auto* c = dynamic_cast<juce::AudioParameterChoice*> (&p))
    {
        o->setProperty ("type", "choice");
        juce::Array<juce::var> choices;
        for (const auto& s : c->choices)
            choices.add (s);
        o->setProperty ("choices", choices);
        // The choice default is its index: the normalised default is mapped back through the
        // parameter and rounded, so a value such as 1.9999 reads as index 2.
        o->setProperty ("default", juce::roundToInt (c->convertFrom0to1 (p.getDefaultValue())));
    }
    else
    {
        const auto& range = p.getNormalisableRange();
        o->setProperty ("type", "float");
        o->setProperty ("min", plain (range.start));
        o->setProperty ("max", plain (range.end));
        o->setProperty ("skew", plain (range.skew));
        // min, max and skew are plain values from the range, and the default is de-normalised into
        // that same range.
        o->setProperty ("default", plain (p.convertFrom0to1 (p.getDefaultValue())));
    }
    return o;
}
} // namespace

// The command takes no options besides help, and any other argument exits 2.
int tgcli::info (const juce::StringArray& args)
{
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << "usage: tapegrub info\n";
        return 0;
    }
    if (! args.isEmpty())
    {
        std::cerr << "tapegrub info: unexpected argument '" << args[0] << "'\nusage: tapegrub info\n";
        return 2;
    }

    // A processor fresh from its constructor: no pack or session is loaded, so the output is the
    // declared layout and defaults.
    TapegrubProcessor processor;

    juce::Array<juce::var> params;
    // Only RangedAudioParameter instances are listed; any other parameter is skipped without a
    // message.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            params.add (describe (*ranged));

    juce::Array<juce::var> buses;
    // getBusCount (false) counts output buses only, which is why each entry's direction is fixed
    // to "output".
    for (int i = 0; i < processor.getBusCount (false); ++i)
    {
        auto* bus = processor.getBus (false, i);
        auto* b = new juce::DynamicObject();
        b->setProperty ("name", bus->getName());
        b->setProperty ("direction", "output");
        b->setProperty ("channels", bus->getDefaultLayout().getDescription());
        b->setProperty ("enabledByDefault", bus->isEnabledByDefault());
        buses.add (b);
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("name", processor.getName());
    root->setProperty ("version", TG_VERSION_STRING);
    // The formats are a fixed list written here, not queried from the processor.
    root->setProperty ("formats", juce::Array<juce::var> { "VST3", "LV2", "Standalone" });
    root->setProperty ("buses", buses);
    root->setProperty ("parameters", params);

    // false selects the multi-line JSON layout.
    std::cout << juce::JSON::toString (juce::var (root), false).toStdString() << std::endl;
    return 0;
}
