/*
 * Opens the host's context menu for a parameter at the mouse. It takes the control itself as the
 * editor, or else its nearest ancestor editor, then asks that editor's host context for the
 * parameter's menu, and returns false at the first link that is missing.
 */
#include "HostMenu.h"

namespace tgui
{
bool showHostMenu (juce::Component& control, const juce::AudioProcessorParameter& parameter)
{
    auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (&control);
    if (editor == nullptr)
        editor = control.findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (editor == nullptr)
        return false;
    auto* context = editor->getHostContext();
    if (context == nullptr)
        return false;
    auto menu = context->getContextMenuForParameter (&parameter);
    if (menu == nullptr)
        return false;
    menu->showNativeMenu (editor->getMouseXYRelative());
    return true;
}
} // namespace tgui
