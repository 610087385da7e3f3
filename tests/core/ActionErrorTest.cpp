/*
 * Checks the text each kind of action error gives the user, and that two errors are equal only
 * when both kind and text agree.
 */
#include "core/ActionError.h"

#include <gtest/gtest.h>

using namespace corvint;

TEST(ActionError, userTextsPerKind)
{
    // The expected sentence says "the system" where the argument says macOS.
    EXPECT_EQ(ActionError::notPermitted("processes owned by macOS or other users").errorDescription(),
              "Linux only lets an administrator change processes owned by the system or other users.");
    EXPECT_EQ(ActionError::failed("Operation not permitted").errorDescription(), "Operation not permitted");
    EXPECT_EQ(ActionError::notFound().errorDescription(), "That process has already ended.");
    EXPECT_EQ(ActionError::cancelled().errorDescription(), std::nullopt) << "a cancelled prompt is never shown";
}

TEST(ActionError, equalWhenKindAndTextAre)
{
    EXPECT_EQ(ActionError::failed("a"), ActionError::failed("a"));
    EXPECT_NE(ActionError::failed("a"), ActionError::failed("b"));
    // The same text under two kinds, so comparing the texts alone would not pass.
    EXPECT_NE(ActionError::failed("x"), ActionError::notPermitted("x"));
    EXPECT_EQ(ActionError::cancelled(), ActionError::cancelled());
    EXPECT_NE(ActionError::cancelled(), ActionError::notFound());
}
