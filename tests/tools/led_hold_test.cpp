// camrun's status line holds each LED change for a minimum time: a blink
// that falls between two redraws is still seen, and the changes keep their
// order.
#include "tools/led_hold.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using camrun::LedHold;

TEST(LedHold, AShortBlinkStaysOnTheLineAndChangesKeepTheirOrder)
{
    // Each case pairs the LED strings fed to show at given milliseconds with what the line must
    // show; shown may list only some sample times, and unlisted ones go unchecked.
    struct Case {
        const char *name;
        std::vector<std::pair<long, const char *>> samples; // ms, LEDs sampled then
        std::vector<std::pair<long, const char *>> shown;   // ms, LEDs the line shows then
    } cases[] = {
        {"a steady state shows at once", {{0, "1010"}, {100, "1010"}}, {{0, "1010"}, {100, "1010"}}},
        {"the lock's half-second blink, sampled once, is held its minimum",
         {{0, "0011"}, {1000, "0001"}, {1100, "0011"}, {1200, "0011"}, {1400, "0011"}, {1500, "0011"}},
         {{1000, "0001"}, {1100, "0001"}, {1400, "0001"}, {1500, "0011"}}},
        {"quick blinks follow one another, each held",
         {{0, "0000"}, {1000, "1010"}, {1100, "0000"}, {1200, "1010"}, {1500, "1010"}, {2000, "1010"}},
         {{1000, "1010"}, {1200, "1010"}, {1500, "0000"}, {2000, "1010"}}},
        {"a long burst keeps its latest changes, and ends on what the LEDs show",
         {{0, "0000"}, {1000, "1000"}, {1010, "0000"}, {1020, "1000"}, {1030, "0000"}, {1040, "1000"}, {1050, "0000"},
          {1060, "1000"}, {1070, "0000"}, {1080, "1000"}, {1090, "0000"}, {10000, "0000"}, {10500, "0000"},
          {11000, "0000"}, {11500, "0000"}, {12000, "0000"}, {12500, "0000"}},
         {{1000, "1000"}, {12500, "0000"}}},
    };
    // Sample times are offsets from this default-constructed time point, the clock's epoch.
    const LedHold::Clock::time_point t0{};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh hold per case, so no held change carries from one case into the next.
        LedHold hold;
        std::vector<std::pair<long, std::string>> seen;
        // Samples go in listed order, which is rising time; the cases show that each answer
        // depends on earlier samples.
        for (const auto &[ms, leds] : c.samples)
            seen.emplace_back(ms, hold.show(leds, t0 + std::chrono::milliseconds(ms)));
        // In the blink case, "0001" sampled at 1000 is still shown at 1400 though the LEDs read
        // "0011" from 1100, and is gone at 1500.
        for (const auto &[ms, want] : c.shown) {
            SCOPED_TRACE(ms);
            bool found = false;
            for (const auto &[at, leds] : seen)
                if (at == ms) {
                    found = true;
                    EXPECT_EQ(want, leds);
                }
            // Without this, a shown time that matches no sample would check nothing and pass.
            EXPECT_TRUE(found) << "no sample at that time in the case";
        }
    }
}

} // namespace
