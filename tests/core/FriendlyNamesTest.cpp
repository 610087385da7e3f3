/*
 * Checks the tables that turn process names into a readable title and a description. The first
 * test sends names through lookup, which tries exact rows, then prefix rules, then the Linux rows.
 * The second walks all four containers directly and holds every row to the same rules of form, so
 * a new row is checked without a new test.
 */
#include "core/FriendlyNames.h"

#include <gtest/gtest.h>

#include <map>

using namespace corvint;

TEST(FriendlyNames, lookupByExactNameThenPrefixThenLinuxRows)
{
    struct Case {
        const char *name;
        const char *title; // nullptr: no entry
        // Left null when a row only cares about the title; the description is then not compared.
        const char *about = nullptr;
    };
    // Matching is case-sensitive and trims nothing, so "Kernel_task" and "kernel_task " find no
    // entry. A prefix rule needs its whole prefix: "com.apple.WebKit.Networking.Development"
    // matches the Networking rule, but "com.apple.WebKit" is shorter than each WebKit prefix and
    // finds nothing.
    const Case cases[] = {
        {"kernel_task", "macOS kernel",
         "The core of macOS. High CPU here often means the Mac is slowing itself down to stay cool."},
        {"Kernel_task", nullptr},
        {"kernel_task ", nullptr},
        {"loginwindow", "Login session", "Runs your login session. Ending it logs you out."},
        {"zsh", "zsh shell", "A command-line shell, usually opened by Terminal."},
        {"XProtect", "XProtect malware scan", "Apple's built-in malware scanner."},
        {"mdworker_shared", "Spotlight file reader", "Reads new and changed files so Spotlight can search them."},
        {"mdworker", "Spotlight file reader", "Reads new and changed files so Spotlight can search them."},
        {"mdworker_something", "Spotlight file reader"},
        {"com.apple.WebKit.WebContent", "Web content", "Renders a web page for Safari or another app using WebKit."},
        {"com.apple.WebKit.Networking.Development", "Web networking"},
        {"com.apple.WebKit.GPU", "Web graphics"},
        {"com.apple.quicklook.ThumbnailsAgent", "Thumbnails"},
        {"com.apple.WebKit", nullptr},
        {"systemd", "Service manager"},
        {"kthreadd", "Linux kernel"},
        {"kworker/3:1-events", "Kernel worker"},
        {"Xorg", "Display server"},
        {"Xwayland", "Display server"},
        {"python3", "Python", "Runs a Python program."},
        {"python3.11", "Python", "Runs a Python program."},
        {"gvfsd-trash", "Virtual file systems"},
        {"gsd-media-keys", "GNOME settings"},
        {"KWORKER", nullptr},
        {"", nullptr},
        {"some-tool", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = FriendlyNames::lookup(QString::fromUtf8(c.name));
        if (!c.title) {
            EXPECT_FALSE(entry.has_value());
            // The name must have no entry, so there is nothing to read below.
            continue;
        }
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->title, QString::fromUtf8(c.title));
        if (c.about) {
            EXPECT_EQ(entry->about, QString::fromUtf8(c.about));
        }
    }
}

TEST(FriendlyNames, everyRowIsDescribedAndSharedTitlesShareTheirDescription)
{
    // Adding or removing a row of the first table means changing this number too.
    EXPECT_EQ(FriendlyNames::table().size(), 120);
    std::vector<QString> prefixes;
    for (const auto &rule : FriendlyNames::prefixRules())
        prefixes.push_back(rule.first);
    // The comparison includes the order of the rules, not just their presence.
    EXPECT_EQ(prefixes, (std::vector<QString>{"com.apple.WebKit.WebContent", "com.apple.WebKit.Networking",
                                              "com.apple.WebKit.GPU", "mdworker"}));

    // Filled across all four containers, so a title used in both a table and a prefix rule, or in
    // both the first and the Linux rows, must carry one description.
    std::map<QString, QString> aboutByTitle;
    auto check = [&](const QString &name, const FriendlyNames::Entry &e) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(e.title.isEmpty());
        EXPECT_TRUE(e.about.endsWith(u'.')) << e.about.toStdString();
        // A full stop followed by a blank may occur once, between two sentences; the closing stop
        // has no blank after it.
        EXPECT_LE(e.about.count(u". "), 1) << "one or two sentences";
        // emplace leaves an existing entry alone, so for a known title it->second is the
        // description seen first. For a new title the row is compared with itself and passes.
        const auto [it, added] = aboutByTitle.emplace(e.title, e.about);
        EXPECT_EQ(it->second, e.about) << "title " << e.title.toStdString();
    };
    for (const auto *table : {&FriendlyNames::table(), &FriendlyNames::linuxTable()}) {
        for (auto it = table->cbegin(); it != table->cend(); ++it)
            check(it.key(), it.value());
    }
    for (const auto *rules : {&FriendlyNames::prefixRules(), &FriendlyNames::linuxPrefixRules()}) {
        for (const auto &[prefix, entry] : *rules)
            check(prefix, entry);
    }

    // The Linux rows only add names; they never shadow one of the first table.
    for (auto it = FriendlyNames::linuxTable().cbegin(); it != FriendlyNames::linuxTable().cend(); ++it)
        EXPECT_FALSE(FriendlyNames::table().contains(it.key())) << it.key().toStdString();
}
