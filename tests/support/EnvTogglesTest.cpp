/*
 * Checks how text from environment variables becomes switch settings. The EnvRules functions work
 * on an optional text alone, so tables can cover them without touching the environment; the
 * EnvToggles tests set real variables. Cached toggles keep their first reading, while uncached
 * ones look again on each call. The environment belongs to the whole process, so those tests clear
 * the variables they set.
 */
#include "support/EnvToggles.h"
#include "platform/Environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Brennick;
using Text = EnvRules::Text;

namespace
{
// A variable that is not set, as opposed to one set to empty text: onUnlessZero is true for the
// first and false for the second.
constexpr Text absent = std::nullopt;
}

TEST (EnvRules, OnOffAndPresenceSwitchesReadTheirTextAsAtolDoes)
{
    struct Case
    {
        Text text;
        bool on;
        bool off;
        bool presence;
    };
    // As with atol, leading blanks are skipped and reading stops at the first character that is no
    // digit: "  7x" reads as 7, "0x10" as 0 and "word" as 0. A number too large for 64 bits must
    // still count as nonzero.
    const Case cases[] = {
        {absent, true, false, false}, {"0", false, false, true},
        {"", false, false, true},     {"word", false, false, true},
        {"1", true, true, true},      {"-1", true, true, true},
        {"  7x", true, true, true},   {"+0", false, false, true},
        {"0x10", false, false, true}, {"99999999999999999999", true, true, true},
    };
    for (const auto& c : cases)
    {
        const auto shown = c.text ? std::string (*c.text) : std::string ("(absent)");
        EXPECT_EQ (EnvRules::onUnlessZero (c.text), c.on) << shown;
        EXPECT_EQ (EnvRules::offUnlessNonZero (c.text), c.off) << shown;
        EXPECT_EQ (EnvRules::presence (c.text), c.presence) << shown;
    }
}

TEST (EnvRules, IntegerSwitchesMapTheirReadings)
{
    struct Case
    {
        Text text;
        std::int64_t leadBlocks;
        int fireHostRow;
        int sharedRamp;
        int mirrorCompensation;
        int mirrorTrajectory;
    };
    // Each rule treats odd readings differently. For 9, threeBits keeps the low three bits and
    // gives 1, while limitedLevel stops at its maximum of 2 or 3. For -3, positiveOr falls back to
    // 6, zeroOneOrTwo gives 1 as for other nonzero values except 2, and the remaining rules give
    // 0. The last argument of limitedLevel is its result for absent text.
    const Case cases[] = {
        {absent, 6, 0, 0, 2, 2}, {"0", 6, 0, 0, 0, 0}, {"1", 1, 1, 1, 1, 1}, {"2", 2, 2, 2, 2, 2},
        {"3", 3, 1, 3, 2, 3},    {"7", 7, 1, 7, 2, 3}, {"8", 8, 1, 0, 2, 3}, {"9", 9, 1, 1, 2, 3},
        {"-3", 6, 1, 0, 0, 0},   {"x", 6, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        const auto shown = c.text ? std::string (*c.text) : std::string ("(absent)");
        EXPECT_EQ (EnvRules::positiveOr (c.text, 6), c.leadBlocks) << shown;
        EXPECT_EQ (EnvRules::zeroOneOrTwo (c.text), c.fireHostRow) << shown;
        EXPECT_EQ (EnvRules::threeBits (c.text), c.sharedRamp) << shown;
        EXPECT_EQ (EnvRules::limitedLevel (c.text, 2, 2), c.mirrorCompensation) << shown;
        EXPECT_EQ (EnvRules::limitedLevel (c.text, 3, 2), c.mirrorTrajectory) << shown;
    }
}

TEST (EnvRules, TextSwitchesReadTheirValue)
{
    EXPECT_TRUE (EnvRules::onUnlessNonEmptyZero (absent));
    // Empty text counts as not set here, unlike in onUnlessZero. Other text is read as a number,
    // so "off" reads as zero and switches off.
    EXPECT_TRUE (EnvRules::onUnlessNonEmptyZero (""));
    EXPECT_FALSE (EnvRules::onUnlessNonEmptyZero ("0"));
    EXPECT_FALSE (EnvRules::onUnlessNonEmptyZero ("off"));
    EXPECT_TRUE (EnvRules::onUnlessNonEmptyZero ("2"));

    EXPECT_FALSE (EnvRules::nonEmpty (absent));
    EXPECT_FALSE (EnvRules::nonEmpty (""));
    EXPECT_TRUE (EnvRules::nonEmpty ("run-17"));
}

TEST (EnvToggles, ACachedSwitchIgnoresChangesAfterItsFirstRead)
{
    // Fills the cache before the variables change, so the readings below are the ones that must
    // persist.
    EnvToggles::cacheAll();
    const bool symmetricArming = EnvToggles::t245Symarm();
    const auto leadBlocks = EnvToggles::t255Leadblocks();

    // The new text is chosen to differ from the cached reading: a true switch gets "0", and 3 lead
    // blocks become "4". A toggle that read the environment again would therefore give itself
    // away.
    Brennick::Platform::setEnvironmentVariable ("BRNNCK_T245_SYMARM", symmetricArming ? "0" : "1");
    Brennick::Platform::setEnvironmentVariable ("BRNNCK_T255_LEADBLOCKS", leadBlocks == 3 ? "4" : "3");
    EXPECT_EQ (EnvToggles::t245Symarm(), symmetricArming);
    EXPECT_EQ (EnvToggles::t255Leadblocks(), leadBlocks);
    Brennick::Platform::clearEnvironmentVariable ("BRNNCK_T245_SYMARM");
    Brennick::Platform::clearEnvironmentVariable ("BRNNCK_T255_LEADBLOCKS");
}

TEST (EnvToggles, UncachedSwitchesFollowTheEnvironment)
{
    Brennick::Platform::setEnvironmentVariable ("BRNNCK_T332_COALESCE", "");
    EXPECT_TRUE (EnvToggles::t332Coalesce());
    Brennick::Platform::setEnvironmentVariable ("BRNNCK_T332_COALESCE", "0");
    EXPECT_FALSE (EnvToggles::t332Coalesce());
    Brennick::Platform::clearEnvironmentVariable ("BRNNCK_T332_COALESCE");
    // Clearing brings back the default, which is on, so the "0" from before has not been
    // remembered.
    EXPECT_TRUE (EnvToggles::t332Coalesce());

    Brennick::Platform::setEnvironmentVariable ("BRNNCK_AUTO_RIG_RUN_ID", "run-1");
    EXPECT_TRUE (EnvToggles::autoRigRunActive());
    Brennick::Platform::clearEnvironmentVariable ("BRNNCK_AUTO_RIG_RUN_ID");
    EXPECT_FALSE (EnvToggles::autoRigRunActive());
}
