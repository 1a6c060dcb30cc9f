// The processor's editor is made here, on the editor's side: no processor source includes the
// editor.
#include "TapegrubEditor.h"
#include "processor/TapegrubProcessor.h"

juce::AudioProcessorEditor* TapegrubProcessor::createEditor()
{
    return new TapegrubEditor (*this);
}
