/*
 * Checks how os-release text becomes fields, a display name and a domain, first from a string and
 * then through the files of a tree. Broken lines are dropped without harming their neighbours. A
 * missing or empty name falls back to "Linux", a missing or unusable home URL to an empty domain.
 */
#include "platform/OsRelease.h"

#include "support/FixtureTree.h"

#include <gtest/gtest.h>

using namespace corvint;

TEST(OsRelease, readsQuotedAndPlainValuesAndSkipsWhatIsMalformed)
{
    // The parser sees single backslashes: between single quotes one stays as it is, between double
    // quotes it escapes the quote after it.
    const OsRelease r = OsRelease::parse("# comment\n"
                                         "NAME=\"Debian GNU/Linux\"\n"
                                         "ID=debian\n"
                                         "PRETTY_NAME='Single \\quoted'\n"
                                         "VERSION=\"12 \\\"bookworm\\\"\"\n"
                                         "BROKEN=\"open\n"
                                         "=novalue\n"
                                         "bad key=1\n"
                                         "  HOME_URL=\"https://www.debian.org/\"  \n");
    EXPECT_EQ(r.fields.value("NAME"), "Debian GNU/Linux");
    EXPECT_EQ(r.fields.value("ID"), "debian");
    EXPECT_EQ(r.fields.value("PRETTY_NAME"), "Single \\quoted");
    EXPECT_EQ(r.fields.value("VERSION"), "12 \"bookworm\"");
    EXPECT_FALSE(r.fields.contains("BROKEN"));
    EXPECT_FALSE(r.fields.contains("bad key"));
    EXPECT_EQ(r.name(), "Debian GNU/Linux");
    EXPECT_EQ(r.domain(), "debian.org");
}

TEST(OsRelease, fallsBackToUsrLibAndToPlainLinux)
{
    test::FixtureTree tree;
    EXPECT_TRUE(OsRelease::read(tree.root()).fields.isEmpty());
    EXPECT_EQ(OsRelease::read(tree.root()).name(), "Linux");
    EXPECT_EQ(OsRelease::read(tree.root()).domain(), "");

    tree.write("/usr/lib/os-release", "NAME=Fedora\nHOME_URL=https://fedoraproject.org/\n");
    EXPECT_EQ(OsRelease::read(tree.root()).name(), "Fedora");
    EXPECT_EQ(OsRelease::read(tree.root()).domain(), "fedoraproject.org");

    // This file now wins over the one in /usr/lib as a whole: its empty NAME gives "Linux", not
    // "Fedora".
    tree.write("/etc/os-release", "NAME=\nHOME_URL=not a url\n");
    EXPECT_EQ(OsRelease::read(tree.root()).name(), "Linux");
    EXPECT_EQ(OsRelease::read(tree.root()).domain(), "");
}
