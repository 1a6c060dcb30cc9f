/*
 * A row of numSlots scene pills tied to the processor's scene store. Each pill's press goes to
 * press. A plain click recalls a stored slot or stores into an empty one, and a popup-menu click
 * opens an asynchronous Store/Clear menu. Both paths end in menuChosen, which calls the processor
 * and then re-reads its status through refresh. refresh caches each slot's Look and, after the
 * first full pass (painted), only touches pills whose look changed.
 */
#include "ScenePads.h"
#include "EditorTexts.h"
#include "TapegrubLnF.h"
#include "TgPalette.h"
#include "processor/TapegrubProcessor.h"

namespace
{
// A pill that tells a right-click from a click.
class ScenePill : public PillButton
{
public:
    using PillButton::PillButton;
    // The argument is true when the click's modifiers count as a popup-menu click.
    std::function<void (bool popupMenu)> onPress;

    void clicked (const juce::ModifierKeys& mods) override
    {
        if (onPress)
            onPress (mods.isPopupMenu());
    }
};

juce::String sceneName (int slot)
{
    return "SCENE " + juce::String (slot + 1);
}
} // namespace

ScenePads::ScenePads (TapegrubProcessor& processor, Toast toastFn) : proc (processor), showToast (std::move (toastFn))
{
    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto pill = std::make_unique<ScenePill> (juce::String (slot + 1), tgui::panelDk);
        pill->getProperties().set ("onLime", true);
        pill->fontHeight = 13.0f;
        pill->setTooltip (tooltipFor (slot));
        pill->setTitle (sceneName (slot));
        // slot is captured by value, so each pill reports its own index.
        pill->onPress = [this, slot] (bool popupMenu) { press (slot, popupMenu); };
        addAndMakeVisible (*pill);
        pills[(size_t) slot] = std::move (pill);
    }
    // painted is still false here, so this first pass styles every pill.
    refresh (proc.status());
}

ScenePads::~ScenePads() = default;

void ScenePads::resized()
{
    const int gap = 4;
    // Integer division: if numSlots were 4 and the width 100, each pill is (100 - 12) / 4 = 22
    // wide, at x = 0, 26, 52 and 78. Any remainder stays empty at the right.
    const int width = (getWidth() - gap * (numSlots - 1)) / numSlots;
    for (int slot = 0; slot < numSlots; ++slot)
        pills[(size_t) slot]->setBounds (slot * (width + gap), 0, width, getHeight());
}

void ScenePads::refresh (const ProcessorStatus& status)
{
    for (int slot = 0; slot < numSlots; ++slot)
    {
        // Playing wins over stored, so a playing slot shows lime even though it is also stored.
        const auto now = status.scenePlaying == slot           ? Look::playing
                         : status.sceneStored[(size_t) slot]   ? Look::stored
                                                               : Look::empty;
        if (now == looks[(size_t) slot] && painted)
            continue;
        looks[(size_t) slot] = now;
        auto& pill = *pills[(size_t) slot];
        // Empty: a dim pink pill; stored: cream; playing: lit lime.
        pill.fillColour = now == Look::empty ? tgui::panelDk : tgui::cream;
        pill.textColour = now == Look::empty ? tgui::cream : tgui::ink;
        // The toggle state is what gives the lime fill through "onLime". dontSendNotification
        // keeps any click callback from firing.
        pill.setToggleState (now == Look::playing, juce::dontSendNotification);
        pill.setAlpha (now == Look::empty ? 0.8f : 1.0f);
        pill.repaint();
    }
    painted = true;
}

void ScenePads::press (int slot, bool popupMenu)
{
    if (popupMenu)
    {
        // The menu is asynchronous, so the pads may be deleted before a choice arrives. A
        // dismissed menu passes 0, which matches no branch in menuChosen and only refreshes.
        juce::Component::SafePointer<ScenePads> self (this);
        slotMenu (slot).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (pills[(size_t) slot].get()),
                                       [self, slot] (int item) { if (self != nullptr) self->menuChosen (slot, item); });
        return;
    }
    // Plain click: an empty slot stores (1); any other slot recalls (3).
    menuChosen (slot, looks[(size_t) slot] == Look::empty ? 1 : 3);
}

juce::PopupMenu ScenePads::slotMenu (int slot) const
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (tgLnF());
    menu.addItem (1, "Store  -  the groove as it plays now");
    // Clear is disabled for an empty slot.
    menu.addItem (2, "Clear  -  empty this slot", looks[(size_t) slot] != Look::empty);
    return menu;
}

void ScenePads::menuChosen (int slot, int item)
{
    // 1 store, 2 clear, 3 recall.
    if (item == 1 && proc.storeScene (slot))
        toast (sceneName (slot) + " stored");
    else if (item == 2 && proc.clearScene (slot))
        toast (sceneName (slot) + " cleared");
    else if (item == 3 && proc.recallScene (slot))
        toast (sceneName (slot));
    // Refreshes even when the action failed or nothing was chosen, so the pills always match the
    // processor.
    refresh (proc.status());
}

juce::String ScenePads::tooltipFor (int slot)
{
    // Built once, when the pill is created.
    return tgui::dash (sceneName (slot) + " ", "click: recall (empty: store the groove here), right-click: Store / Clear; MIDI note "
                                                   + tgscene::noteName (slot) + " (" + juce::String (tgscene::kFirstNote + slot)
                                                   + ") recalls it at the next bar line");
}

void ScenePads::toast (const juce::String& text) const
{
    if (showToast)
        showToast (text);
}
