#pragma once
#include "PillButton.h"

#include <functional>
#include <memory>

class TapegrubEditor;

// The bug-report layer over the whole editor: a dimmed window with a panel holding a title,
// a line of explanation, the editable report text and SEND / CANCEL. SEND copies the text to
// the clipboard and opens it as a mail draft to the support address; CANCEL, Escape (from
// anywhere in it, the text included) and a press outside the panel close it unsent. The editor owns it (reportOverlay); closing asks
// the editor to delete it, so nothing may touch the overlay after a close. Message thread.
class ReportOverlay : public juce::Component
{
public:
    ReportOverlay (TapegrubEditor& owner, const juce::String& text);
    ~ReportOverlay() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

    // The SEND button's action: nothing but a close for a blank text; otherwise clipboard,
    // mail draft, one toast saying which of the two the user should look at, and a close.
    void send();
    // The text takes the keyboard, its caret under the first prompt (when the overlay opens).
    void focusText();

    // The overlay's ways out into the editor and the system, replaceable so that tests neither
    // delete a stack object nor touch the desktop. closeOverlay defaults to the editor's
    // closeReport (which deletes this), copyText to the system clipboard, openUrl to the
    // system's handler for the URL (true when it took the request).
    std::function<void()> closeOverlay;
    std::function<void (const juce::String&)> copyText;
    std::function<bool (const juce::String&)> openUrl;

    juce::TextEditor& textEditor() noexcept { return textBox; }
    PillButton& sendButton() noexcept { return *sendBtn; }
    PillButton& cancelButton() noexcept { return *cancelBtn; }

private:
    // Panel and inner area, from the overlay's size (see ReportOverlay.cpp).
    struct Geometry;
    Geometry geometry() const;
    void close();

    TapegrubEditor& owner;
    juce::TextEditor textBox;
    std::unique_ptr<PillButton> sendBtn;
    std::unique_ptr<PillButton> cancelBtn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReportOverlay)
};
