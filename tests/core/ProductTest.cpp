/*
 * Pins the fixed identity strings and URLs that Product hands out, and the phrase rewriting done
 * by PlatformWords::apply. The Product checks compare parsed URL parts instead of whole strings.
 * The wording checks run a table of input and expected text through apply, so a new phrase needs
 * only a new row.
 */
#include "core/Product.h"
#include "platform/PlatformWords.h"

#include <gtest/gtest.h>

using namespace corvint;

TEST(Product, namesAndAddresses)
{
    EXPECT_EQ(Product::name(), "Corvint");
    EXPECT_EQ(Product::bundleID(), "com.brackenloft.corvint");

    // Scheme and path are pinned exactly, while the host only has to be non-empty, so it can
    // change without touching this test.
    EXPECT_EQ(Product::siteURL().scheme(), "https");
    EXPECT_EQ(Product::siteURL().path(), "/");
    EXPECT_FALSE(Product::siteURL().host().isEmpty());

    EXPECT_EQ(Product::appcastURL().scheme(), "https");
    // Ties the feed's host to updateHost(), so the two cannot drift apart.
    EXPECT_EQ(Product::appcastURL().host(), Product::updateHost());
    EXPECT_EQ(Product::appcastURL().path(), "/corvint/appcast.xml");
    EXPECT_TRUE(Product::appcastURL().isValid());

    EXPECT_TRUE(Product::supportEmail().contains('@'));
}

TEST(PlatformWords, replacesTheOtherDesktopsWords)
{
    struct Case {
        const char *in;
        const char *out;
    };
    // Whole phrases must win over the words inside them: "Macintosh HD" becomes "System", although
    // "Mac" alone becomes "computer". Context matters too, since "macOS" turns into "Linux" in one
    // row and "the system" in another. The last row shows that text with no match comes back
    // unchanged.
    for (const Case &c : {
             Case{"Reveal in Finder", "Reveal in File Manager"},
             Case{"Corvint stays out of the Dock.", "Corvint stays out of the taskbar."},
             Case{"Open System Settings > General > Login Items.", "Open your desktop's startup settings."},
             Case{"Required by macOS", "Required by Linux"},
             Case{"Macintosh HD", "System"},
             Case{"It only stops when the Mac restarts.", "It only stops when the computer restarts."},
             Case{"another user on this Mac (bob).", "another user on this computer (bob)."},
             Case{"to keep your Mac quick", "to keep your computer quick"},
             Case{"Bundle ID", "App ID"},
             Case{"processes owned by macOS or other users", "processes owned by the system or other users"},
             Case{"Menu bar", "Tray"},
             Case{"Show Corvint in the menu bar", "Show Corvint in the tray"},
             Case{"while the window or the menu bar panel is open", "while the window or the tray panel is open"},
             Case{"Wired", "Kernel"},
             Case{"Compressed", "zram"},
             Case{"This is part of macOS. Stopping it can break features until it restarts, which launchd usually "
                  "does on its own.",
                  "This is part of Linux. Stopping it can break features until it restarts, which the service manager "
                  "usually does on its own."},
             Case{"It belongs to macOS, which usually starts it again.", "It belongs to the system."},
             Case{"Removed from login items", "Switched off"},
             Case{"Script in your Library", "Script in your home folder"},
             Case{"Nothing to change", "Nothing to change"},
         })
        EXPECT_EQ(PlatformWords::apply(QString::fromUtf8(c.in)).toStdString(), c.out);
    // Must agree with the "Macintosh HD" row above.
    EXPECT_EQ(PlatformWords::defaultVolumeName(), "System");
}
