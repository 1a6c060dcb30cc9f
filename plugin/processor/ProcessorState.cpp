// The host's state in and out: the parameter tree plus the session's "TG" element. The
// session (SessionRestore.cpp) brings a saved session back; this file only meets the host on
// whichever thread it calls from.
#include "TapegrubProcessor.h"

void TapegrubProcessor::getStateInformation (juce::MemoryBlock& block)
{
    // A state the host set that the message thread has not restored yet is saved as it came.
    if (auto waiting = groove.deferredState())
    {
        block = std::move (*waiting);
        return;
    }

    // A save describes the last step whole: its lanes with the levels Auto Mix gave them (the
    // session settles its work, or waits for it, before it hands the element over).
    auto tg = groove.elementForSave();
    auto tree = parameters.copyState(); // JUCE guards the tree against a concurrent replaceState
    tree.appendChild (tg, nullptr);

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, block);
}

void TapegrubProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Restores touch the engine: always on the message thread, never on a dead processor.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        groove.restoreLater (data, sizeInBytes);
    else
        groove.restore (data, sizeInBytes);
}
