/*
 * A custom look-and-feel that gives the window's widgets one style. The constructor sets the
 * palette colours for menus, buttons, text editors, alert windows, labels, tooltips and combo
 * boxes. Each override then draws its widget as ink-edited rounded shapes, often over a hard
 * shadow, using fonts taken from TapegrubEditor. A popup item can carry a title and a smaller
 * description in one string joined by kItemSplit; drawPopupMenuItem and getIdealPopupMenuItemSize
 * both split on it. tgLnF hands out a single instance that is created once and never deleted.
 */
#include "TapegrubLnF.h"
#include "TapegrubEditor.h"
#include "TgPalette.h"

namespace
{
// A popup item's title and its smaller description are one string joined by this.
const juce::String kItemSplit ("  -  ");
// Room at a popup item's right for the tick of a ticked item.
constexpr float kTickWidth = 24.0f;

juce::Rectangle<float> atLeastZero (float x, float y, float w, float h)
{
    // Width and height are clamped at zero, so a very small component never yields a negative
    // rectangle.
    return { x, y, juce::jmax (w, 0.0f), juce::jmax (h, 0.0f) };
}

// The cream rounded field on its hard shadow shared by text editors and combo boxes.
void drawField (juce::Graphics& g, int width, int height)
{
    // The ink shape is shifted 3 px down and the cream face is 3 px narrower and 6 px shorter. At
    // a height of 30 the ink fills 3..30 and the cream fills 1.5..25.5, leaving a 4.5 px shadow
    // below and a thin ink rim around the sides.
    const float w = (float) width, h = (float) height;
    g.setColour (tgui::ink);
    g.fillRoundedRectangle (atLeastZero (0.0f, 3.0f, w, h - 3.0f), 13.5f);
    g.setColour (tgui::cream);
    g.fillRoundedRectangle (atLeastZero (1.5f, 1.5f, w - 3.0f, h - 6.0f), 12.0f);
}
} // namespace

TapegrubLnF::TapegrubLnF()
{
    using namespace tgui;
    setColour (juce::PopupMenu::backgroundColourId, ink);
    setColour (juce::PopupMenu::textColourId, cream);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent);
    setColour (juce::PopupMenu::highlightedTextColourId, cream);
    setColour (juce::TextButton::buttonColourId, lime);
    setColour (juce::TextButton::textColourOffId, ink);
    setColour (juce::TextButton::textColourOnId, ink);
    setColour (juce::TextEditor::backgroundColourId, cream);
    setColour (juce::TextEditor::textColourId, ink);
    setColour (juce::TextEditor::outlineColourId, ink);
    setColour (juce::TextEditor::focusedOutlineColourId, ink);
    setColour (juce::TextEditor::highlightColourId, accent);
    setColour (juce::CaretComponent::caretColourId, ink);
    setColour (juce::AlertWindow::backgroundColourId, ink);
    setColour (juce::AlertWindow::textColourId, cream);
    setColour (juce::AlertWindow::outlineColourId, ink);
    setColour (juce::Label::textColourId, cream);
    setColour (juce::TooltipWindow::backgroundColourId, ink);
    setColour (juce::TooltipWindow::textColourId, cream);
    // 0x40 is about a quarter of full opacity.
    setColour (juce::TooltipWindow::outlineColourId, cream.withAlpha ((juce::uint8) 0x40));
    setColour (juce::ComboBox::textColourId, ink);
}

void TapegrubLnF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool highlighted, bool down)
{
    // The button's own colour argument is ignored: every text button shows accent when hovered or
    // pressed and panelDk otherwise, with a 1 px inset and a 2 px ink border.
    const auto face = atLeastZero (1.0f, 1.0f, (float) button.getWidth() - 2.0f, (float) button.getHeight() - 2.0f);
    g.setColour (highlighted || down ? tgui::accent : tgui::panelDk);
    g.fillRoundedRectangle (face, 8.0f);
    g.setColour (tgui::ink);
    g.drawRoundedRectangle (face, 8.0f, 2.0f);
}

juce::Font TapegrubLnF::getTextButtonFont (juce::TextButton&, int)
{
    return TapegrubEditor::nunito().withHeight (12.0f);
}

void TapegrubLnF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (TapegrubEditor::nunito().withHeight (12.0f));
    // The text is always cream, whatever the button's toggle state or its colour IDs.
    g.setColour (tgui::cream);
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void TapegrubLnF::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window,
                                const juce::Rectangle<int>& textArea, juce::TextLayout& layout)
{
    // Both sizes are clamped at zero after the 2 px margin on each side.
    const float w = juce::jmax ((float) window.getWidth() - 4.0f, 0.0f);
    const float h = juce::jmax ((float) window.getHeight() - 4.0f, 0.0f);
    g.setColour (juce::Colour (0x59000000));
    g.fillRoundedRectangle (atLeastZero (2.0f, 6.0f, w, h - 4.0f), 12.0f);
    g.setColour (tgui::ink);
    g.fillRoundedRectangle ({ 2.0f, 2.0f, w, h }, 12.0f);
    // The colour comes from the window, so a colour set on one alert window wins over the palette.
    g.setColour (window.findColour (juce::AlertWindow::textColourId));
    layout.draw (g, textArea.toFloat());
}

juce::Font TapegrubLnF::getAlertWindowTitleFont() { return TapegrubEditor::titan().withHeight (18.0f); }
juce::Font TapegrubLnF::getAlertWindowMessageFont() { return TapegrubEditor::nunito().withHeight (13.5f); }
juce::Font TapegrubLnF::getAlertWindowFont() { return TapegrubEditor::nunito().withHeight (13.0f); }

void TapegrubLnF::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    drawField (g, width, height);
}

void TapegrubLnF::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (tgui::ink);
    // Traces the same rounded face that drawField fills, with a 3 px ink stroke.
    g.drawRoundedRectangle (atLeastZero (1.5f, 1.5f, (float) width - 3.0f, (float) height - 6.0f), 12.0f, 3.0f);
}

void TapegrubLnF::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const juce::Rectangle<float> all (0.0f, 0.0f, (float) width, (float) height);
    g.setColour (tgui::ink);
    g.fillRect (all);
    // 0x33 is about 20% opacity.
    g.setColour (tgui::cream.withAlpha ((juce::uint8) 0x33));
    g.drawRect (all, 1.5f);
}

void TapegrubLnF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                     bool isActive, bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                     const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    const auto r = area.toFloat();
    // A separator is a 2 px line, centred vertically and inset 6 px from each side.
    if (isSeparator)
    {
        g.setColour (tgui::cream.withAlpha ((juce::uint8) 0x40));
        g.fillRect (r.getX() + 6.0f, r.getY() + (r.getHeight() - 2.0f) / 2.0f, r.getWidth() - 12.0f, 2.0f);
        return;
    }

    // The item face is inset 3 px, sits on an ink copy of itself shifted 2.5 px down, and has a
    // 2.2 px ink outline.
    const auto face = atLeastZero (r.getX() + 3.0f, r.getY() + 3.0f, r.getWidth() - 6.0f, r.getHeight() - 6.0f);
    g.setColour (tgui::ink);
    g.fillRoundedRectangle (face.translated (0.0f, 2.5f), 9.0f);
    g.setColour (isHighlighted ? tgui::accent : tgui::panelDk);
    g.fillRoundedRectangle (face, 9.0f);
    g.setColour (tgui::ink);
    g.drawRoundedRectangle (face, 9.0f, 2.2f);

    auto textBox = atLeastZero (face.getX() + 12.0f, face.getY() + 5.0f,
                                face.getWidth() - 24.0f, face.getHeight() - 10.0f);
    // Disabled items draw their text at half alpha.
    const auto colour = isActive ? tgui::cream : tgui::cream.withMultipliedAlpha (0.5f);
    if (isTicked)
    {
        // The ticked item (a lane's current loop): a lime check on an ink disc at the right.
        const auto mark = textBox.removeFromRight (kTickWidth).withSizeKeepingCentre (18.0f, 18.0f);
        g.setColour (tgui::ink);
        g.fillEllipse (mark);
        juce::Path check;
        check.startNewSubPath (mark.getX() + 4.5f, mark.getCentreY() + 0.5f);
        check.lineTo (mark.getX() + 8.0f, mark.getBottom() - 4.5f);
        check.lineTo (mark.getRight() - 4.0f, mark.getY() + 5.0f);
        g.setColour (tgui::lime);
        g.strokePath (check, juce::PathStrokeType (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    const auto left = juce::Justification::centredLeft;
    const int split = text.indexOf (kItemSplit);
    // A "Title  -  detail" string draws "Title" at 14 pt in the left 56% of the box and "detail"
    // at 11 pt, at 85% of the alpha, in the rest.
    if (split >= 0)
    {
        auto rest = textBox;
        const auto titleBox = rest.removeFromLeft (textBox.getWidth() * 0.56f);
        g.setColour (colour);
        g.setFont (TapegrubEditor::nunito().withHeight (14.0f));
        g.drawText (text.substring (0, split), titleBox, left, true);
        g.setColour (colour.withMultipliedAlpha (0.85f));
        g.setFont (TapegrubEditor::nunito().withHeight (11.0f));
        g.drawText (text.substring (split + kItemSplit.length()), rest, left, true);
    }
    else
    {
        g.setColour (colour);
        g.setFont (TapegrubEditor::nunito().withHeight (14.0f));
        g.drawText (text, textBox, left, true);
    }
}

juce::Font TapegrubLnF::getPopupMenuFont() { return TapegrubEditor::nunito().withHeight (14.0f); }

void TapegrubLnF::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                             int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        // Separators are a fixed 60 by 8.
        idealWidth = 60;
        idealHeight = 8;
        return;
    }
    const int split = text.indexOf (kItemSplit);
    const auto first = split >= 0 ? text.substring (0, split) : text;
    const auto widthAt = [] (const juce::String& s, float height)
    { return (int) std::ceil (TapegrubEditor::nunito().withHeight (height).getStringWidthFloat (s)); };

    const int second = split >= 0 ? widthAt (text.substring (split + kItemSplit.length()), 11.0f) : 0;
    // The width is the wider of the title at 14 pt and the description at 11 pt, plus 34 px, plus
    // the tick room, which is reserved on every item, ticked or not. A 100 px title with an 80 px
    // description gives 100 + 34 + 24 = 158.
    idealWidth = juce::jmax (widthAt (first, 14.0f), second, 0) + 34 + (int) kTickWidth;
    // Two-part items are 50 px tall; single-line items are at least 38 px, or the standard height
    // if that is larger.
    idealHeight = split >= 0 ? 50 : juce::jmax (standardMenuItemHeight, 38);
}

void TapegrubLnF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    drawField (g, width, height);
    const float w = (float) width, h = (float) height;
    g.setColour (tgui::ink);
    g.drawRoundedRectangle (atLeastZero (1.5f, 1.5f, w - 3.0f, h - 6.0f), 12.0f, 3.0f);

    // The chevron is centred on the face height (h - 6). At h = 30, c = 11.5; the chevron runs
    // from w - 19.5 to w - 9.5, with its point 5 px lower.
    const float c = (h - 6.0f) / 2.0f - 0.5f;
    juce::Path chevron;
    chevron.startNewSubPath (w - 19.5f, c);
    chevron.lineTo (w - 14.5f, c + 5.0f);
    chevron.lineTo (w - 9.5f, c);
    g.strokePath (chevron, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font TapegrubLnF::getComboBoxFont (juce::ComboBox&) { return TapegrubEditor::nunito().withHeight (13.0f); }

void TapegrubLnF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label starts 10 px from the left, leaves 22 px on the right for the chevron and stops 3
    // px above the bottom, so it stays clear of the shadow.
    label.setBounds (10, 0, box.getWidth() - 32, box.getHeight() - 3);
    const auto font = getComboBoxFont (box);
    // The font is set only when it has changed, so a layout pass does not repaint the label every
    // time.
    if (label.getFont() != font)
    {
        label.setFont (font);
        label.repaint();
    }
    label.setColour (juce::Label::textColourId, tgui::ink);
}

void TapegrubLnF::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<float> all (0.0f, 0.0f, (float) width, (float) height);
    // The colours are looked up rather than hard-coded, so the constructor's tooltip colours, or
    // any override of them, apply.
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (all);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (all, 1.5f);
    g.setColour (findColour (juce::TooltipWindow::textColourId));
    g.setFont (TapegrubEditor::nunito().withHeight (13.0f));
    // The text is fitted into the box with 8 px of side padding and wraps over at most 4 lines.
    g.drawFittedText (text, juce::Rectangle<int> (8, 2, width - 16, height - 4), juce::Justification::centredLeft, 4);
}

TapegrubLnF* tgLnF()
{
    // Created on the first call and never deleted, so it outlives every component that uses it,
    // and the pointer it returns is never null.
    static TapegrubLnF* const lnf = new TapegrubLnF();
    return lnf;
}
