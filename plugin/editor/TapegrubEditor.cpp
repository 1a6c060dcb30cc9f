#include "TapegrubEditor.h"
#include "TapegrubFonts.h"
#include "processor/TapegrubProcessor.h"

namespace
{
juce::Font embeddedFont (const char* resource)
{
    int size = 0;
    const char* data = TapegrubFonts::getNamedResource (resource, size);
    auto typeface = data != nullptr ? juce::Typeface::createSystemTypefaceFor (data, (size_t) size) : nullptr;
    return (typeface != nullptr ? juce::Font (typeface) : juce::Font()).withHeight (16.0f);
}
} // namespace

juce::Font TapegrubEditor::titan()
{
    static const juce::Font font = embeddedFont ("TitanOneRegular_ttf");
    return font;
}

juce::Font TapegrubEditor::nunito()
{
    static const juce::Font font = embeddedFont ("NunitoExtraBold_ttf");
    return font;
}

void TapegrubEditor::toggleParam (TapegrubProcessor& processor, const juce::String& id)
{
    auto* param = processor.parameter (id);
    if (param == nullptr)
        return;
    processor.pushUndo();
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->getValue() >= 0.5f ? 0.0f : 1.0f);
    param->endChangeGesture();
}

juce::String TapegrubEditor::volumeText (const juce::RangedAudioParameter* volume, float v)
{
    if (volume == nullptr)
        return {};
    const float gain = volume->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v));
    if (gain < 0.001f)
        return "-inf dB";
    const double db = 20.0 * std::log10 ((double) gain);
    return (db >= 0.05 ? "+" : "") + juce::String (db, 1) + " dB";
}

void TapegrubEditor::toastMsg (const juce::String& text)
{
    toastText = text;
    repaint();
}

TapegrubEditor::TapegrubEditor (TapegrubProcessor& p)
    : juce::AudioProcessorEditor (p), proc (p), generic (p)
{
    addAndMakeVisible (generic);
    setSize (1010, 812);
}

TapegrubEditor::~TapegrubEditor() = default;

void TapegrubEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFFFF5FA2));
    g.setColour (juce::Colour (0xFF1C0F33));
    g.setFont (28.0f);
    g.drawText ("TAPEGRUB", getLocalBounds().removeFromTop (56), juce::Justification::centred);
    g.setFont (13.0f);
    g.drawText (toastText, getLocalBounds().removeFromTop (56).removeFromBottom (14), juce::Justification::centred);
}

void TapegrubEditor::resized()
{
    generic.setBounds (getLocalBounds().withTrimmedTop (56).reduced (12));
}
