/*
 * Checks the parameter table: the fixed order of the gain lanes and the lookup from an id back to
 * its parameter.
 */
#include "parameters/ParameterTable.h"

#include <gtest/gtest.h>

using namespace Brennick;

TEST (ParameterTable, GainLanesPairInAndOutOfTheSameChannel)
{
    // Slots 0 to 3 have their partners four places on, so slot 1 pairs with slot 5.
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ (info (gainLaneOrder[static_cast<std::size_t> (lane)]).partner,
                   gainLaneOrder[static_cast<std::size_t> (lane + 4)]);
    EXPECT_EQ (gainLaneOrder[8], Param::trim);
    EXPECT_EQ (gainLaneOrder[9], Param::remTrim);
}

TEST (ParameterTable, IdsAreUniqueAndFoundAgain)
{
    for (const auto& row : parameterTable)
        EXPECT_EQ (paramFromId (row.id), row.param) << row.id;
    EXPECT_FALSE (paramFromId ("gainInl").has_value());
}
