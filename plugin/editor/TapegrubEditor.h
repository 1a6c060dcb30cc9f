#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

class TapegrubProcessor;

// The plug-in window. Until the lane rows and commands land it shows the brand frame and
// the host-automatable parameters through JUCE's generic editor.
class TapegrubEditor : public juce::AudioProcessorEditor
{
public:
    explicit TapegrubEditor (TapegrubProcessor& processor);
    ~TapegrubEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The two embedded typefaces at height 16, built once; callers copy and set their height.
    static juce::Font titan();  // display font, Titan One
    static juce::Font nunito(); // text font, Nunito ExtraBold

    // Toggles a boolean parameter as one undoable host gesture; nothing when id is unknown.
    static void toggleParam (TapegrubProcessor& processor, const juce::String& id);

    // A lane volume knob's text while held: the gain of normalised v through the volume
    // parameter's range in dB with one decimal ("+12.0 dB", "-2.5 dB", "-inf dB"); empty
    // without a parameter.
    static juce::String volumeText (const juce::RangedAudioParameter* volume, float v);

    // A one-line confirmation. Until the toast component lands the frame shows the latest one.
    void toastMsg (const juce::String& text);
    const juce::String& lastToast() const noexcept { return toastText; }

    // Closes the bug-report overlay (deletes it); nothing when none is open.
    void closeReport() { reportOverlay.reset(); }

    TapegrubProcessor& proc;

private:
    std::unique_ptr<juce::Component> reportOverlay;
    juce::GenericAudioProcessorEditor generic;
    juce::String toastText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapegrubEditor)
};
