#pragma once
// The eight scene pills in the bottom bar: empty, stored and playing each look their own. A
// click recalls a stored scene or stores the groove in an empty slot; a right-click opens
// Store / Clear. Message thread, like the whole editor; it polls the processor's status.
#include "PillButton.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <memory>

class TapegrubProcessor;
struct ProcessorStatus;

class ScenePads : public juce::Component
{
public:
    static constexpr int numSlots = 8;
    using Toast = std::function<void (const juce::String&)>;

    ScenePads (TapegrubProcessor& processor, Toast toast);
    ~ScenePads() override;

    void resized() override;
    // From the editor's poll: each pill's look follows its slot.
    void refresh (const ProcessorStatus& status);

    enum class Look { empty, stored, playing };
    Look look (int slot) const noexcept { return looks[(size_t) slot]; }
    PillButton& pill (int slot) const { return *pills[(size_t) slot]; }

    // What a press does: a click (recall, or store into an empty slot) or a right-click (the menu).
    void press (int slot, bool popupMenu);
    // The right-click menu: 1 Store, 2 Clear (disabled on an empty slot); and what a choice does.
    juce::PopupMenu slotMenu (int slot) const;
    void menuChosen (int slot, int item);
    static juce::String tooltipFor (int slot);

private:
    void toast (const juce::String& text) const;

    TapegrubProcessor& proc;
    Toast showToast;
    std::array<std::unique_ptr<PillButton>, numSlots> pills;
    std::array<Look, numSlots> looks {};
    bool painted = false; // every pill has had its look once

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScenePads)
};
