// The bug report: its text, its mail draft, and the overlay's layout, SEND and ways to close.
#include "ControlFixtures.h"
#include "editor/ReportOverlay.h"
#include "editor/ReportText.h"
#include "editor/EditorProbe.h"
#include "editor/TgPalette.h"
#include "processor/TapegrubProcessor.h"
#include "support/PackFixtures.h"
#include "support/ProcessorProbe.h"

using namespace tgtest;

namespace
{
// An overlay at the editor's design size whose ways out are recorded instead of taken.
struct OverlayRig
{
    explicit OverlayRig (const juce::String& text)
        : overlay (editor, text)
    {
        overlay.closeOverlay = [this] { ++closes; };
        overlay.copyText = [this] (const juce::String& s) { copied.add (s); };
        overlay.openUrl = [this] (const juce::String& url)
        {
            opened.add (url);
            return mailAppAnswers;
        };
        overlay.setSize (1010, 812);
    }

    TapegrubProcessor processor;
    TapegrubEditor editor { processor };
    ReportOverlay overlay;
    int closes = 0;
    juce::StringArray copied, opened;
    bool mailAppAnswers = true;
};

juce::String dash() { return juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")); }

// The system line names the platform the way its users do.
#if JUCE_MAC
const char* const kOsLabel = "macOS: ";
#else
const char* const kOsLabel = "OS: ";
#endif
} // namespace

TEST (ReportText, MailtoKeepsLettersDigitsMarksAndBracketsAndEscapesEveryOtherByte)
{
    const std::string to = "mailto:support@grubworks.audio?subject=Tapegrub%20bug%20report%20(build%20135)&body=";
    const struct
    {
        const char* text; // UTF-8
        std::string body;
    } cases[] = {
        { "", "" },
        { "Kick (808) drifts\nJos\xc3\xa9", "Kick%20(808)%20drifts%0D%0AJos%C3%A9" },
        { "a\n\nb\n", "a%0D%0A%0D%0Ab%0D%0A" },
        { "_-.~ +&=?%#/\t", "_-.~%20%2B%26%3D%3F%25%23%2F%09" },
        { "\xe2\x80\x94", "%E2%80%94" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (reportMailtoUrl (juce::String::fromUTF8 (c.text)).toStdString(), to + c.body) << c.text;
}

TEST (ReportText, PromptsThenDividerThenOneLinePerFactInOrder)
{
    ReportFacts f;
    f.version = "1.0.0";
    f.build = "135";
    f.host = "Bitwig Studio";
    f.osName = "Linux";
    f.cpuVendor = "GenuineIntel";
    f.logicalCpus = 8;
    f.memoryMB = 15872;
    f.sampleRate = 44100.0;
    f.blockSize = 512;
    f.packLoaded = true;
    f.packName = "Dusty Breaks";
    f.loopCount = 42;

    const juce::String osLine = juce::String (kOsLabel) + "Linux\n";
    const juce::String facts = "----- do not edit below -----\n"
                               "Tapegrub 1.0.0  build 135\n"
                               "Host: Bitwig Studio\n"
                               + osLine
                               + "CPU: GenuineIntel x8, 15872 MB\n"
                                 "Sample rate: 44100  block: 512\n";
    const juce::String prompts = "What happened:\n\n\nWhat you were doing:\n\n\n";
    EXPECT_EQ (composeReportText (f), prompts + facts + "Pack: Dusty Breaks  loops: 42\n");

    // A name left over from an unloaded pack is not reported.
    f.packLoaded = false;
    f.loopCount = 0;
    EXPECT_EQ (composeReportText (f), prompts + facts + "Pack: none  loops: 0\n");
}

TEST (ReportText, FactsComeFromTheProcessorAndTheMachine)
{
    TapegrubProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    const juce::PluginHostType host;

    auto lines = juce::StringArray::fromLines (reportTextFor (processor, host));
    EXPECT_EQ (lines[7], "Tapegrub " TG_VERSION_STRING "  build 135");
    EXPECT_EQ (lines[8], juce::String ("Host: ") + host.getHostDescription());
    EXPECT_EQ (lines[9], kOsLabel + juce::SystemStats::getOperatingSystemName());
    EXPECT_EQ (lines[10], "CPU: " + juce::SystemStats::getCpuVendor() + " x"
                              + juce::String (juce::SystemStats::getNumCpus()) + ", "
                              + juce::String (juce::SystemStats::getMemorySizeInMegabytes()) + " MB");
    EXPECT_EQ (lines[11], "Sample rate: 48000  block: 256");
    EXPECT_EQ (lines[12], "Pack: none  loops: 0");

    auto& engine = probe (processor).engine();
    engine.packLoaded = true;
    engine.packName = "Dusty Breaks";
    engine.loopCount = 42;
    lines = juce::StringArray::fromLines (reportTextFor (processor, host));
    EXPECT_EQ (lines[12], "Pack: Dusty Breaks  loops: 42");
}

TEST (ReportOverlay, PanelBandsTextBoxAndPillsFollowTheWindowSize)
{
    using R = juce::Rectangle<int>;
    const struct
    {
        int w, h;
        R text, send, cancel;
    } cases[] = {
        { 1010, 812, { 247, 236, 516, 354 }, { 643, 600, 120, 44 }, { 513, 600, 120, 44 } },
        { 400, 300, { 52, 120, 296, 74 }, { 228, 204, 120, 44 }, { 98, 204, 120, 44 } },
        { 180, 220, { 52, 120, 76, 0 }, { 52, 124, 76, 44 }, { 52, 124, 0, 44 } }, // no room for CANCEL
        { 100, 90, { 52, 52, 0, 0 }, { 52, 52, 0, 0 }, { 52, 52, 0, 0 } },        // inner area gone
    };
    OverlayRig rig ("x");
    for (const auto& c : cases)
    {
        rig.overlay.setSize (c.w, c.h);
        SCOPED_TRACE (testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ (rig.overlay.textEditor().getBounds(), c.text);
        EXPECT_EQ (rig.overlay.sendButton().getBounds(), c.send);
        EXPECT_EQ (rig.overlay.cancelButton().getBounds(), c.cancel);
        paintToImage (rig.overlay); // nothing may fail at any size
    }
}

TEST (ReportOverlay, PaintsTheDimmedWindowAndThePanelOnItsShadow)
{
    OverlayRig rig ("x");
    const auto image = paintToImage (rig.overlay);
    EXPECT_TRUE (pixelIs (image, 5, 5, tgui::ink.withAlpha ((juce::uint8) 0x8C)));
    EXPECT_TRUE (pixelIs (image, 218, 400, tgui::ink.withAlpha ((juce::uint8) 0x8C))); // left of the panel
    EXPECT_TRUE (pixelIs (image, 300, 620, tgui::body));                                // face below the text box
    EXPECT_TRUE (pixelIs (image, 500, 669, tgui::ink));                                 // hard shadow under it
}

TEST (ReportOverlay, SendCopiesTheTextAsTypedDraftsTheMailAndSaysWhereItWent)
{
    const juce::String text = juce::String::fromUTF8 ("  Kick (808) drifts\nJos\xc3\xa9\n\n");
    const juce::String url = "mailto:support@grubworks.audio?subject=Tapegrub%20bug%20report%20(build%20135)"
                             "&body=%20%20Kick%20(808)%20drifts%0D%0AJos%C3%A9%0D%0A%0D%0A";
    for (bool mailAppAnswers : { true, false })
    {
        OverlayRig rig (text);
        rig.mailAppAnswers = mailAppAnswers;
        rig.overlay.sendButton().onClick();
        EXPECT_EQ (rig.copied, juce::StringArray (text));
        EXPECT_EQ (rig.opened, juce::StringArray (url));
        EXPECT_EQ (EditorProbe (rig.editor).toast().title,
                   mailAppAnswers ? "Email drafted" + dash() + "press send in your mail app"
                                  : "Report copied" + dash() + "email it to support@grubworks.audio");
        EXPECT_EQ (rig.closes, 1);
    }

    // What the user typed over the composed text is what goes out.
    OverlayRig rig ("composed");
    rig.overlay.textEditor().setText ("mine", false);
    rig.overlay.send();
    EXPECT_EQ (rig.copied, juce::StringArray ("mine"));
}

TEST (ReportOverlay, BlankTextClosesSilently)
{
    for (const char* text : { "", "   ", " \n\t\n \n" })
    {
        OverlayRig rig (text);
        rig.overlay.sendButton().onClick();
        EXPECT_EQ (rig.closes, 1);
        EXPECT_TRUE (rig.copied.isEmpty());
        EXPECT_TRUE (rig.opened.isEmpty());
        EXPECT_FALSE (EditorProbe (rig.editor).toast().isVisible());
    }
}

TEST (ReportOverlay, EscapeAloneCancelAndPressesOutsideThePanelClose)
{
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;
    const struct
    {
        K key;
        bool closes;
    } keys[] = {
        { K (K::escapeKey), true },
        { K (K::escapeKey, M::shiftModifier, 0), false },
        { K (K::escapeKey, M::ctrlModifier, 0), false },
        { K (K::escapeKey, M::altModifier, 0), false },
        { K (K::escapeKey, M::commandModifier, 0), false },
        { K (K::returnKey), false },
        { K ('q'), false },
    };
    for (const auto& c : keys)
    {
        OverlayRig rig ("x");
        EXPECT_EQ (rig.overlay.keyPressed (c.key), c.closes) << c.key.getTextDescription();
        EXPECT_EQ (rig.closes, c.closes ? 1 : 0) << c.key.getTextDescription();
    }

    // The panel at the design size is 225, 146, 560, 520: its left and top edges are inside,
    // its right and bottom edges outside.
    const struct
    {
        float x, y;
        bool closes;
    } presses[] = {
        { 225, 146, false }, { 784, 665, false }, { 500, 400, false },
        { 224, 400, true },  { 500, 145, true },  { 785, 400, true }, { 500, 666, true }, { 0, 0, true },
    };
    for (const auto& c : presses)
    {
        OverlayRig rig ("x");
        const juce::Point<float> at (c.x, c.y);
        rig.overlay.mouseDown (mouseEvent (rig.overlay, at, at));
        EXPECT_EQ (rig.closes, c.closes ? 1 : 0) << c.x << ", " << c.y;
    }

    OverlayRig rig ("x");
    rig.overlay.cancelButton().onClick();
    EXPECT_EQ (rig.closes, 1);
    EXPECT_TRUE (rig.copied.isEmpty());
    EXPECT_TRUE (rig.opened.isEmpty());
}

// Closing deletes the overlay, as the editor does through closeReport: every way out must
// leave it alone afterwards (a sanitizer build turns a late touch into a failure).
TEST (ReportOverlay, EveryWayOutSurvivesBeingDeletedByItsOwner)
{
    TapegrubProcessor processor;
    TapegrubEditor editor (processor);
    const std::function<void (ReportOverlay&)> waysOut[] = {
        [] (ReportOverlay& o) { o.sendButton().onClick(); },
        [] (ReportOverlay& o) { o.cancelButton().onClick(); },
        [] (ReportOverlay& o) { o.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); },
        [] (ReportOverlay& o) { o.mouseDown (mouseEvent (o, { 5.0f, 5.0f }, { 5.0f, 5.0f })); },
    };
    for (const auto& text : { "bug", "" })
        for (const auto& wayOut : waysOut)
        {
            std::unique_ptr<juce::Component> slot;
            auto overlay = std::make_unique<ReportOverlay> (editor, text);
            auto& o = *overlay;
            slot = std::move (overlay);
            o.closeOverlay = [&slot] { slot.reset(); };
            o.copyText = [] (const juce::String&) {};
            o.openUrl = [] (const juce::String&) { return false; };
            o.setSize (1010, 812);
            wayOut (o);
            EXPECT_EQ (slot, nullptr);
        }
}

// The report opens with its text taking the keyboard, the caret under the first prompt, and
// Escape typed into the text still closes it (the text box passes Escape on).
TEST (ReportOverlay, OpensWithTheCaretInTheTextAndEscapeThereCloses)
{
    TapegrubProcessor processor;
    TapegrubEditor editor (processor);
    EditorProbe probe (editor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    // A window takes the keyboard once the display has mapped it (there is no window manager).
    const bool windowFocused = pumpUntil ([&] {
        editor.getPeer()->grabFocus();
        return editor.getPeer()->isFocused();
    }, 3000);
    probe.openReport();
    auto* overlay = dynamic_cast<ReportOverlay*> (probe.reportOverlay());
    ASSERT_NE (overlay, nullptr);
    if (windowFocused)
        EXPECT_TRUE (overlay->textEditor().hasKeyboardFocus (false));
    EXPECT_EQ (overlay->textEditor().getCaretPosition(), juce::String ("What happened:\n").length());

    // Typing goes into the text; Escape is not the text box's to keep.
    EXPECT_TRUE (overlay->textEditor().keyPressed (juce::KeyPress ('q', {}, 'q')));
    EXPECT_TRUE (overlay->textEditor().getText().startsWith ("What happened:\nq"));
    EXPECT_FALSE (overlay->textEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    int closes = 0;
    overlay->closeOverlay = [&closes] { ++closes; };
    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);
    editor.removeFromDesktop();
}
