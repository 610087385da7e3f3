/*
 * Checks that the short form for an informational toast fills in symbol and tone and leaves the
 * action empty, and that the general form keeps the symbol, tone and text it is given.
 */
#include "model/Toast.h"

#include <gtest/gtest.h>

using namespace corvint;

TEST(ToastTest, theInformationalToastIsTheFilledInfoSymbolInTheSecondaryToneWithoutAction)
{
    const Toast info = Toast::info(QStringLiteral("Stopped cron.service."));
    EXPECT_EQ(info.symbol, "info.circle.fill");
    EXPECT_EQ(info.tone, Toast::Tone::secondary);
    EXPECT_EQ(info.text, "Stopped cron.service.");
    EXPECT_FALSE(info.actionTitle);
    EXPECT_FALSE(info.action);

    const Toast made = Toast::make(QStringLiteral("leaf.fill"), Toast::Tone::good, QStringLiteral("Saved."));
    EXPECT_EQ(made.symbol, "leaf.fill");
    EXPECT_EQ(made.tone, Toast::Tone::good);
    EXPECT_EQ(made.text, "Saved.");
    EXPECT_FALSE(made == info) << "each toast is one of its own";
}
