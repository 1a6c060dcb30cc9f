// A click must reach the window even when Xlib, not the message loop, read it off the X
// connection. Xlib reads whatever the server has sent into its own queue while it waits for a
// reply (a pointer query, a sync, the check for finished blits each repaint makes); the
// connection's descriptor then shows nothing to read. In the Standalone this stopped PLAY from
// stopping the groove: the playhead repaints all the time, and the second click sat in Xlib's
// queue.
#include "support/PackFixtures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, True...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// CTest runs this group on a virtual display (ClicksOnADisplay); without one it is skipped.
TEST (ClicksOnScreen, AClickXlibReadWhileWaitingForAReplyStillLands)
{
    const auto* shown = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (shown == nullptr || shown->totalArea.isEmpty())
        GTEST_SKIP() << "no display (run under tests/with-display.sh)";

    // The user's hand: a connection of its own that moves the pointer and clicks through XTest.
    Display* hand = XOpenDisplay (nullptr);
    ASSERT_NE (hand, nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE (XTestQueryExtension (hand, &event, &error, &major, &minor));

    juce::TextButton button ("PLAY");
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    button.setBounds (120, 140, 160, 60);
    button.addToDesktop (0);
    button.setVisible (true);
    ASSERT_TRUE (tgtest::pumpUntil ([&] { return button.isShowing(); }, 2000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300); // mapped, painted, quiet

    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE (round);
        const auto centre = button.getScreenBounds().getCentre();
        XTestFakeMotionEvent (hand, -1, centre.x, centre.y, CurrentTime);
        XTestFakeButtonEvent (hand, 1, True, CurrentTime);
        XTestFakeButtonEvent (hand, 1, False, CurrentTime);
        XTestFakeMotionEvent (hand, -1, 0, 0, CurrentTime);
        XSync (hand, False); // the server has made the events and sent them on

        // A reply on the window's own connection: Xlib reads the click in while it waits.
        juce::ModifierKeys::getCurrentModifiersRealtime();

        EXPECT_TRUE (tgtest::pumpUntil ([&] { return clicks == round; }, 2000)) << clicks << " clicks";
    }

    button.removeFromDesktop();
    XCloseDisplay (hand);
}
