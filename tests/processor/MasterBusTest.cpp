// The master bus on its own: what the send bus does with a signal no finite arithmetic made.
#include "processor/MasterBus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// A send that carried not-a-number (or an infinity) poisons the reverb's delay lines; the bus
// must still fall asleep once nothing is sent, clear them, and let the mix through again,
// instead of muting the output for good.
TEST (MasterBus, ASendBusThatCaughtNotANumberFallsAsleepAndLetsTheMixThroughAgain)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    for (const float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (poison);
        MasterBus bus;
        bus.prepare (rate, block);
        std::vector<float> l ((size_t) block), r ((size_t) block);

        const std::vector<float> bad ((size_t) block, poison);
        bus.beginBlock (block);
        bus.send (bad.data(), bad.data(), 0, block, 1.0f);
        bus.finish (l.data(), r.data(), block, false, false);

        // Half a second with nothing sent, then the lanes' mix at a steady level.
        for (int i = 0; i < (int) (0.5 * rate) / block; ++i)
        {
            std::fill (l.begin(), l.end(), 0.0f);
            std::fill (r.begin(), r.end(), 0.0f);
            bus.beginBlock (block);
            bus.finish (l.data(), r.data(), block, false, false);
        }
        std::fill (l.begin(), l.end(), 0.5f);
        std::fill (r.begin(), r.end(), 0.25f);
        bus.beginBlock (block);
        bus.finish (l.data(), r.data(), block, false, false);
        EXPECT_FLOAT_EQ (l.back(), 0.5f);
        EXPECT_FLOAT_EQ (r.back(), 0.25f);
    }
}
