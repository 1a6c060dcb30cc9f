#include "ReportOverlay.h"
#include "ReportText.h"
#include "TapegrubEditor.h"
#include "TgDrawing.h"
#include "TgPalette.h"

namespace
{
// A toast or explanation line: title, " — ", description.
juce::String titled (const juce::String& title, const juce::String& description)
{
    return title + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")) + description;
}
} // namespace

// Everything is derived from the overlay's size W x H in integer steps (halvings truncate):
// a panel 60 smaller than the window on each axis, capped at 560 x 520 and centred, and an
// inner area inset 22 from it. The inner area stacks a title band (34), an explanation band
// (34), the text box, a gap (10) and the button row (44); each takes what is left when the
// window is too small, down to zero.
struct ReportOverlay::Geometry
{
    int px, py, pw, ph; // panel
    int ix, iy, iw, ih; // inner area
    int t, s, r, b, g;  // title, explanation, rest, button row, gap above the row

    juce::Rectangle<int> panel() const { return { px, py, pw, ph }; }
};

ReportOverlay::Geometry ReportOverlay::geometry() const
{
    const int w = getWidth(), h = getHeight();
    Geometry k {};
    k.pw = juce::jmin (w, 620) - 60;
    k.ph = juce::jmin (h, 580) - 60;
    k.px = (w - k.pw) / 2;
    k.py = (h - k.ph) / 2;
    k.ix = k.px + 22;
    k.iy = k.py + 22;
    k.iw = juce::jmax (juce::jmin (w, 620) - 104, 0);
    k.ih = juce::jmax (juce::jmin (h, 580) - 104, 0);
    k.t = juce::jmin (k.ih, 34);
    k.s = juce::jmin (k.ih - k.t, 34);
    k.r = k.ih - k.t - k.s;
    k.b = juce::jmin (k.r, 44);
    k.g = juce::jmin (k.r - k.b, 10);
    return k;
}

ReportOverlay::ReportOverlay (TapegrubEditor& editor, const juce::String& text)
    : closeOverlay ([&editor] { editor.closeReport(); }),
      copyText ([] (const juce::String& s) { juce::SystemClipboard::copyTextToClipboard (s); }),
      // Not juce::URL (url): that parses the query and escapes it again with its own rules,
      // which would turn the brackets into %28 and %29.
      openUrl ([] (const juce::String& url) { return juce::URL::createWithoutParsing (url).launchInDefaultBrowser(); }),
      owner (editor)
{
    textBox.setColour (juce::TextEditor::backgroundColourId, tgui::cream);
    textBox.setColour (juce::TextEditor::textColourId, tgui::ink);
    textBox.setColour (juce::TextEditor::outlineColourId, tgui::ink);
    textBox.setColour (juce::TextEditor::focusedOutlineColourId, tgui::ink);
    textBox.setColour (juce::TextEditor::highlightColourId, tgui::accent.withAlpha ((juce::uint8) 0x80));
    textBox.setFont (TapegrubEditor::nunito().withHeight (13.0f));
    textBox.setMultiLine (true, true);
    textBox.setReturnKeyStartsNewLine (true);
    // Escape is passed on to the overlay, which closes: it works with the caret in the text.
    textBox.setEscapeAndReturnKeysConsumed (false);
    textBox.setText (text, false);
    addAndMakeVisible (textBox);

    sendBtn = std::make_unique<PillButton> ("SEND", tgui::lime);
    sendBtn->onClick = [this] { send(); };
    addAndMakeVisible (*sendBtn);

    cancelBtn = std::make_unique<PillButton> ("CANCEL", tgui::cream);
    cancelBtn->onClick = [this] { close(); };
    addAndMakeVisible (*cancelBtn);

    setWantsKeyboardFocus (true);
}

ReportOverlay::~ReportOverlay() = default;

void ReportOverlay::focusText()
{
    // The caret on the empty line under the first prompt, where the user starts typing.
    textBox.grabKeyboardFocus();
    const int firstLineEnd = textBox.getText().indexOfChar ('\n');
    textBox.setCaretPosition (firstLineEnd >= 0 ? firstLineEnd + 1 : 0);
}

void ReportOverlay::close()
{
    // The default deletes this overlay, and with it closeOverlay itself: call a copy.
    const auto closeNow = closeOverlay;
    if (closeNow)
        closeNow();
}

void ReportOverlay::send()
{
    const auto text = textBox.getText();
    if (text.trim().isEmpty())
    {
        close();
        return;
    }

    // The clipboard gets the text as typed; the mail body is the only place it is reshaped.
    if (copyText)
        copyText (text);
    const bool drafted = openUrl && openUrl (reportMailtoUrl (text));
    owner.toastMsg (drafted ? titled ("Email drafted", "press send in your mail app")
                            : titled ("Report copied", juce::String ("email it to ") + kSupportAddress));
    close();
}

void ReportOverlay::paint (juce::Graphics& g)
{
    const auto k = geometry();
    g.fillAll (tgui::ink.withAlpha ((juce::uint8) 0x8C));

    const auto panel = k.panel().toFloat();
    tgSlab (g, panel, 18.0f, tgui::body, 5.0f, 3.0f);

    g.setFont (TapegrubEditor::titan().withHeight (20.0f));
    drawOutlinedText (g, "REPORT A BUG", juce::Rectangle<int> (k.ix, k.iy, k.iw, k.t).toFloat(),
                      juce::Justification::centredLeft, tgui::cream, 1.0f);

    g.setFont (TapegrubEditor::nunito().withHeight (12.0f));
    g.setColour (tgui::ink);
    g.drawFittedText (titled ("SEND opens this as an email in your mail app",
                              "edit or delete anything you'd rather keep to yourself."),
                      { k.ix, k.iy + k.t, k.iw, k.s }, juce::Justification::centredLeft, 2);
}

void ReportOverlay::resized()
{
    const auto k = geometry();
    textBox.setBounds (k.ix, k.iy + k.t + k.s, k.iw, k.r - k.b - k.g);

    const int rowY = k.iy + k.ih - k.b;
    const int w1 = juce::jmin (k.iw, 120);
    sendBtn->setBounds (k.ix + k.iw - w1, rowY, w1, k.b);

    const int a = k.iw - w1;
    const int left = a - juce::jmin (a, 10); // room left of SEND once the gap is taken
    const int w2 = juce::jmin (left, 120);
    cancelBtn->setBounds (k.ix + left - w2, rowY, w2, k.b);
}

void ReportOverlay::mouseDown (const juce::MouseEvent& e)
{
    // Presses reaching the overlay itself missed the text box and the pills; only those on
    // the dimmed area outside the panel (its right and bottom edges included) close it.
    if (! geometry().panel().toFloat().contains (e.position))
        close();
}

bool ReportOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey
        && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown()))
    {
        close();
        return true;
    }
    return false;
}
