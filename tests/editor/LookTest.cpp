// The fonts, the drawing functions and the shared look-and-feel.
#include "ControlFixtures.h"
#include "editor/TapegrubEditor.h"
#include "editor/TapegrubLnF.h"
#include "editor/TgDrawing.h"
#include "editor/TgPalette.h"

using namespace tgtest;

TEST (Look, EmbeddedFontsAreTheDisplayAndTextFaces)
{
    const auto titan = TapegrubEditor::titan();
    const auto nunito = TapegrubEditor::nunito();
    EXPECT_TRUE (titan.getTypefacePtr()->getName().startsWith ("Titan One")) << titan.getTypefaceName();
    EXPECT_TRUE (nunito.getTypefacePtr()->getName().startsWith ("Nunito")) << nunito.getTypefaceName();
    EXPECT_FLOAT_EQ (titan.getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (nunito.getHeight(), 16.0f);
    // One typeface each, built once: copies share it.
    EXPECT_EQ (TapegrubEditor::titan().getTypefacePtr(), titan.getTypefacePtr());
    EXPECT_NE (titan.getTypefacePtr(), nunito.getTypefacePtr());
    EXPECT_NE (titan.getStringWidthFloat ("GENERATE"), nunito.getStringWidthFloat ("GENERATE"));
}

TEST (Look, OutlinedTextHasAOnePixelInkHalo)
{
    // Each render goes onto a fresh, fully transparent 120x40 image, so paintedBounds and the
    // pixel counts below see only what drawOutlinedText painted.
    const auto render = [] (float outline)
    {
        juce::Image image (juce::Image::ARGB, 120, 40, true);
        juce::Graphics g (image);
        g.setFont (TapegrubEditor::nunito().withHeight (20.0f));
        drawOutlinedText (g, "HI", { 10.3f, 5.4f, 100.0f, 30.0f }, juce::Justification::centred, tgui::cream, outline);
        return image;
    };
    const auto plain = render (0.0f);
    const auto one = render (1.0f);
    const auto onePointTwo = render (1.2f);

    // The plain render's painted box is the reference for the outlined one; the assertion stops
    // the test early because an empty box would make every later comparison meaningless.
    const auto bare = paintedBounds (plain);
    ASSERT_FALSE (bare.isEmpty());
    // A halo of one pixel grows the painted box by exactly one pixel on every side, so a box 30
    // wide and 12 high becomes 32 by 14.
    EXPECT_EQ (paintedBounds (one), bare.expanded (1));
    // The shift is truncated to whole pixels: 1.2 draws exactly what 1.0 does.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ (one.getPixelAt (x, y), onePointTwo.getPixelAt (x, y)) << x << ", " << y;

    // Dark means more than half opaque and brightness under 0.4, which cream text never reaches,
    // so any dark pixel counted here can only belong to the halo.
    const auto dark = [] (juce::Colour c) { return c.getAlpha() > 0x80 && c.getBrightness() < 0.4f; };
    int inkInPlain = 0, inkInOutlined = 0, creamOnTop = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
        {
            inkInPlain += dark (plain.getPixelAt (x, y)) ? 1 : 0;
            inkInOutlined += dark (one.getPixelAt (x, y)) ? 1 : 0;
            creamOnTop += one.getPixelAt (x, y) == tgui::cream ? 1 : 0;
        }
    // Without an outline no ink is drawn at all, while outline 1.0 adds more than 20 ink pixels
    // and still leaves more than 10 pixels exactly cream.
    EXPECT_EQ (inkInPlain, 0);
    EXPECT_GT (inkInOutlined, 20);
    EXPECT_GT (creamOnTop, 10); // the coloured copy is drawn last, over the halo
}

// The panel is filled with panelDk and a corner radius of 16 before the lip is drawn, so every
// pixel the lip leaves alone keeps the panel colour.
TEST (Look, InsetLipDarkensOnlyTheTopOfTheRoundedPanel)
{
    juce::Image image (juce::Image::ARGB, 100, 40, true);
    {
        juce::Graphics g (image);
        g.setColour (tgui::panelDk);
        g.fillRoundedRectangle ({ 0.0f, 0.0f, 100.0f, 40.0f }, 16.0f);
        tgInsetLip (g, { 0.0f, 0.0f, 100.0f, 40.0f });
    }
    // Rows 0 and 3 of the middle column are ink and row 5 is panel again, so the lip is at least
    // four rows deep and stops before the sixth.
    EXPECT_TRUE (pixelIs (image, 50, 0, tgui::ink));
    EXPECT_TRUE (pixelIs (image, 50, 3, tgui::ink));
    EXPECT_TRUE (pixelIs (image, 50, 5, tgui::panelDk));
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0); // outside the rounded corner
    // This corner pixel also stays transparent, so the lip does not paint outside the rounded
    // outline the way a full-width band would.
    EXPECT_EQ (image.getPixelAt (99, 1).getAlpha(), 0);
}

TEST (Look, MascotKeepsItsProportionsCentredAndTilts)
{
    // The artwork must exist and have a non-empty size, because the expected scale below divides
    // by its height.
    const auto* grub = grubDrawable();
    ASSERT_NE (grub, nullptr);
    const auto b = grub->getDrawableBounds();
    ASSERT_FALSE (b.isEmpty());

    const auto render = [] (juce::Rectangle<float> area, float tilt)
    {
        juce::Image image (juce::Image::ARGB, 300, 300, true);
        juce::Graphics g (image);
        drawGrubMascot (g, area, tilt);
        return image;
    };

    // A wide, flat area: the height limits the scale and the artwork sits in the middle.
    const juce::Rectangle<float> flat (0.0f, 100.0f, 300.0f, 60.0f);
    const auto painted = paintedBounds (render (flat, 0.0f)).toFloat();
    // The area is 60 high and 300 wide, so height limits the fit; for artwork 120 high the scale
    // is 0.5. The expected centre (150, 130) is the middle of the area spanning x 0 to 300 and y
    // 100 to 160.
    const float s = 60.0f / b.getHeight();
    EXPECT_NEAR (painted.getHeight(), b.getHeight() * s, 2.0f);
    EXPECT_NEAR (painted.getWidth(), b.getWidth() * s, 2.0f);
    EXPECT_NEAR (painted.getCentreX(), 150.0f, 1.5f);
    EXPECT_NEAR (painted.getCentreY(), 130.0f, 1.5f);

    // Its colours are the artwork's: lime body, ink outline, accent headphones.
    const auto image = render ({ 0.0f, 0.0f, 300.0f, 300.0f }, 0.0f);
    // Only exact palette matches are counted, and the thresholds ask just for enough solid area of
    // each colour, so antialiased edges do not matter.
    int lime = 0, purple = 0, ink = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            lime += p == tgui::lime ? 1 : 0;
            purple += p == tgui::accent ? 1 : 0;
            ink += p == tgui::ink ? 1 : 0;
        }
    EXPECT_GT (lime, 5000);
    EXPECT_GT (purple, 500);
    EXPECT_GT (ink, 2000);

    // A tilt turns it about the area's centre: the painted area moves but stays centred nearby.
    const juce::Rectangle<float> square (50.0f, 50.0f, 200.0f, 200.0f);
    const auto straight = paintedBounds (render (square, 0.0f));
    const auto tilted = paintedBounds (render (square, 0.09f));
    EXPECT_NE (straight, tilted);
    // The tilted box must differ from the straight one, yet its centre stays within 12 pixels of
    // the straight centre.
    EXPECT_NEAR ((float) tilted.getCentreX(), (float) straight.getCentreX(), 12.0f);
    EXPECT_NEAR ((float) tilted.getCentreY(), (float) straight.getCentreY(), 12.0f);
}

TEST (Look, OneSharedLookAndFeelWithThePaletteScheme)
{
    // Two calls return the same pointer, so every control shares one look-and-feel object.
    auto* lnf = tgLnF();
    ASSERT_NE (lnf, nullptr);
    EXPECT_EQ (tgLnF(), lnf);

    struct Case
    {
        int id;
        juce::Colour colour;
    };
    const Case cases[] = {
        { juce::PopupMenu::backgroundColourId, tgui::ink },
        { juce::PopupMenu::highlightedBackgroundColourId, tgui::accent },
        { juce::TextButton::buttonColourId, tgui::lime },
        { juce::TextEditor::backgroundColourId, tgui::cream },
        { juce::TextEditor::highlightColourId, tgui::accent },
        { juce::CaretComponent::caretColourId, tgui::ink },
        { juce::AlertWindow::backgroundColourId, tgui::ink },
        { juce::Label::textColourId, tgui::cream },
        { juce::TooltipWindow::outlineColourId, tgui::cream.withAlpha ((juce::uint8) 0x40) },
        { juce::ComboBox::textColourId, tgui::ink },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lnf->findColour (c.id), c.colour) << std::hex << c.id;

    juce::TextButton button ("OK");
    // The button font is 12 high whatever height is asked for, whether smaller or larger.
    for (int asked : { 8, 24, 60 })
        EXPECT_FLOAT_EQ (lnf->getTextButtonFont (button, asked).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (lnf->getAlertWindowTitleFont().getHeight(), 18.0f);
    // Typefaces are compared by pointer, which works because the first test shows each face is
    // built once and shared by its copies.
    EXPECT_EQ (lnf->getAlertWindowTitleFont().getTypefacePtr(), TapegrubEditor::titan().getTypefacePtr());
    EXPECT_EQ (lnf->getPopupMenuFont().getTypefacePtr(), TapegrubEditor::nunito().getTypefacePtr());
}

TEST (Look, PopupItemSizes)
{
    auto* lnf = tgLnF();
    // Expected widths are rounded up the same way the look-and-feel is expected to round them,
    // using the Nunito face at the given height.
    const auto width = [] (const char* s, float h)
    { return (int) std::ceil (TapegrubEditor::nunito().withHeight (h).getStringWidthFloat (s)); };

    constexpr int pad = 34 + 24; // margins, and room at the right for a ticked item's check

    struct Case
    {
        const char* text;
        bool separator;
        int standardHeight;
        int expectedWidth, expectedHeight;
    };
    // A separator is 60 by 8. A plain item is 38 high unless the standard height is larger, as
    // with 44. Text split by two spaces, a dash and two spaces becomes a title at 14 and a
    // subtitle at 11, 50 high, and as wide as the wider of the two.
    const Case cases[] = {
        { "", true, 24, 60, 8 },
        { "Add pack", false, 24, width ("Add pack", 14.0f) + pad, 38 },
        { "Add pack", false, 44, width ("Add pack", 14.0f) + pad, 44 },
        { "Load  -  replaces the lanes with a new folder or zip", false, 24,
          juce::jmax (width ("Load", 14.0f), width ("replaces the lanes with a new folder or zip", 11.0f)) + pad, 50 },
        { "A much longer title  -  x", false, 24, width ("A much longer title", 14.0f) + pad, 50 },
    };
    for (const auto& c : cases)
    {
        int w = 0, h = 0;
        lnf->getIdealPopupMenuItemSize (c.text, c.separator, c.standardHeight, w, h);
        EXPECT_EQ (w, c.expectedWidth) << c.text;
        EXPECT_EQ (h, c.expectedHeight) << c.text;
    }
}

TEST (Look, PopupItemFaceAndTextState)
{
    auto* lnf = tgLnF();
    const auto render = [lnf] (bool active, bool highlighted)
    {
        juce::Image image (juce::Image::ARGB, 200, 40, true);
        juce::Graphics g (image);
        // In JUCE's argument order: not a separator, active and highlighted as given, not ticked,
        // no submenu, the text, no shortcut, no icon and no text colour.
        lnf->drawPopupMenuItem (g, { 0, 0, 200, 40 }, false, active, highlighted, false, false, "MMMMMM", {}, nullptr, nullptr);
        return image;
    };
    // Cream text on the pink face: the green channel tells how strongly the text shows.
    const auto brightest = [] (const juce::Image& image)
    {
        int best = 0;
        // The scan covers x 15 to 99 and y 8 to 31, the area where the text is drawn, and keeps
        // the highest green value found.
        for (int y = 8; y < 32; ++y)
            for (int x = 15; x < 100; ++x)
                best = juce::jmax (best, (int) image.getPixelAt (x, y).getGreen());
        return best;
    };
    const auto normal = render (true, false);
    // At (6, 20) the face shows panelDk normally and accent when highlighted.
    EXPECT_TRUE (pixelIs (normal, 6, 20, tgui::panelDk));
    EXPECT_TRUE (pixelIs (render (true, true), 6, 20, tgui::accent));
    // Row 38, near the bottom of the 40-pixel item, is ink, which marks the shadow.
    EXPECT_TRUE (pixelIs (normal, 100, 38, tgui::ink)); // the hard shadow
    // Active text reaches green above 0xE8. Inactive text stays under 0xB0 because the face shows
    // through it.
    EXPECT_GT (brightest (normal), 0xE8);
    EXPECT_LT (brightest (render (false, false)), 0xB0); // half-transparent over the face
}
