/*
 * Exercises reading, replacing and creating files inside a throwaway folder tree, with links,
 * pipes and folders standing where a file is expected. After a write or a create, the tests look
 * at the disk through the fixture's own helpers and not through RegularFile, so a fault in the
 * class can't hide itself. A write reports success as an empty optional and failure as a text,
 * while a create also tells a taken name apart from other errors.
 */
#include "platform/RegularFile.h"

#include "support/FixtureTree.h"
#include "support/HostileFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace corvint;
using AtLink = RegularFile::AtLink;

namespace {

class RegularFileTest : public ::testing::Test {
protected:
    QString p(const std::string &path) const { return QString::fromStdString(tree.path() + path); }

    // The "(missing)" marker keeps a file that can't be opened apart from an empty one.
    QByteArray contents(const std::string &path) const
    {
        QFile file(p(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    bool isLink(const std::string &path) const { return QFileInfo(p(path)).isSymLink(); }

    // lstat looks at a link itself, not at its target. A path that can't be examined gives 0,
    // which matches no file type.
    mode_t mode(const std::string &path) const
    {
        struct stat info {};
        return ::lstat(QFile::encodeName(p(path)).constData(), &info) == 0 ? info.st_mode : 0;
    }

    // Nothing left behind in the folder but what the test expects.
    QStringList entries(const std::string &folder) const
    {
        // Hidden and System bring in dot files, pipes and dangling links, so a leftover temporary
        // can't go unseen. Sorting by name lets the result be compared with a fixed list.
        return QDir(p(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                         QDir::Name);
    }

    test::FixtureTree tree;
};

} // namespace

TEST_F(RegularFileTest, readsThroughTheOutsideReader)
{
    tree.write("/cfg/a.txt", "text");
    EXPECT_EQ(RegularFile::read(p("/cfg/a.txt"), {64}), QByteArray("text"));
    test::makeHostile(tree.path() + "/cfg/pipe", test::Hostile::pipeLink);
    RegularFile::Refusal why = RegularFile::Refusal::none;
    // Opening a pipe to read it normally blocks until a writer appears, so a read without a guard
    // against that would hang here.
    test::expectReturnsAtOnce([&] { EXPECT_EQ(RegularFile::read(p("/cfg/pipe"), {64}, &why), std::nullopt); },
                              tree.path());
    EXPECT_EQ(why, RegularFile::Refusal::notRegularFile);
    EXPECT_EQ(RegularFile::reason(why), "it is not a regular file");
}

TEST_F(RegularFileTest, aWriteReplacesTheFileWholeAndKeepsItsPermissions)
{
    EXPECT_EQ(RegularFile::write(p("/cfg/new/deep/a.txt"), "one"), std::nullopt) << "folders are made";
    EXPECT_EQ(contents("/cfg/new/deep/a.txt"), "one");

    tree.write("/cfg/b.txt", "old");
    // 0640 differs from the 0600 that create gives a new file, so finding it after the write shows
    // that the old mode was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(p("/cfg/b.txt")).constData(), 0640), 0);
    EXPECT_EQ(RegularFile::write(p("/cfg/b.txt"), "new"), std::nullopt);
    EXPECT_EQ(contents("/cfg/b.txt"), "new");
    // The mask drops the file type bits: 0100640 & 07777 leaves 0640.
    EXPECT_EQ(mode("/cfg/b.txt") & 07777, 0640u);
    EXPECT_EQ(entries("/cfg"), (QStringList{"b.txt", "new"})) << "no temporary left";

    // A folder in the file's place is neither written into nor replaced.
    tree.makeDir("/cfg/c.txt/inside");
    const std::optional<QString> error = RegularFile::write(p("/cfg/c.txt"), "x");
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "Couldn't write " + p("/cfg/c.txt") + ": Is a directory");
    EXPECT_EQ(entries("/cfg"), (QStringList{"b.txt", "c.txt", "new"}));
}

TEST_F(RegularFileTest, aLinkIsReplacedUnlessTheUserKeepsTheFileBehindIt)
{
    tree.write("/apps/launcher.desktop", "launcher");
    tree.link("/cfg/entry.desktop", tree.path() + "/apps/launcher.desktop");
    EXPECT_EQ(RegularFile::write(p("/cfg/entry.desktop"), "own copy"), std::nullopt);
    EXPECT_FALSE(isLink("/cfg/entry.desktop"));
    EXPECT_EQ(contents("/cfg/entry.desktop"), "own copy");
    EXPECT_EQ(contents("/apps/launcher.desktop"), "launcher") << "the file the link pointed to is as it was";

    tree.write("/dotfiles/settings.json", "{}");
    // A relative target counts from the folder of the link, so from /cfg this leads to /dotfiles
    // inside the tree, whatever the working directory is.
    tree.link("/cfg/settings.json", "../dotfiles/settings.json");
    EXPECT_EQ(RegularFile::write(p("/cfg/settings.json"), "{\"a\": 1}", AtLink::writeTarget), std::nullopt);
    EXPECT_TRUE(isLink("/cfg/settings.json"));
    EXPECT_EQ(contents("/dotfiles/settings.json"), "{\"a\": 1}");
    // This write lands in the target's folder, so that folder is checked for leftovers.
    EXPECT_EQ(entries("/dotfiles"), QStringList{"settings.json"});

    // Behind the link is no file to keep: the link goes, whatever it pointed to stays.
    for (const test::Hostile kind : {test::Hostile::pipeLink, test::Hostile::zeroLink, test::Hostile::vanished,
                                     test::Hostile::linkLoop, test::Hostile::pipe}) {
        // Both choices must end alike: with no regular file behind the name, writeTarget has
        // nothing to keep. The rounds share one path, so makeHostile has to put its object where
        // the round before left a regular file.
        for (const AtLink atLink : {AtLink::replace, AtLink::writeTarget}) {
            test::makeHostile(tree.path() + "/cfg/odd.json", kind);
            test::expectReturnsAtOnce(
                [&] { EXPECT_EQ(RegularFile::write(p("/cfg/odd.json"), "{}", atLink), std::nullopt); }, tree.path());
            EXPECT_FALSE(isLink("/cfg/odd.json"));
            EXPECT_EQ(contents("/cfg/odd.json"), "{}");
            if (kind == test::Hostile::pipeLink) {
                EXPECT_TRUE(S_ISFIFO(mode("/cfg/.hostile/odd.json-target"))) << "the pipe it led to is left alone";
            }
        }
    }
}

TEST_F(RegularFileTest, aCreatedFileNeverReplacesWhatIsThere)
{
    tree.makeDir("/info");
    const RegularFile::Created made = RegularFile::create(p("/info/a.trashinfo"), "first");
    EXPECT_TRUE(made.ok());
    EXPECT_EQ(contents("/info/a.trashinfo"), "first");
    EXPECT_EQ(mode("/info/a.trashinfo") & 07777, 0600u);

    // A taken name is reported apart from an error, so a caller can try another name for the first
    // and give up on the second.
    EXPECT_TRUE(RegularFile::create(p("/info/a.trashinfo"), "second").taken);
    EXPECT_EQ(contents("/info/a.trashinfo"), "first");
    tree.link("/info/b.trashinfo", tree.path() + "/elsewhere");
    EXPECT_TRUE(RegularFile::create(p("/info/b.trashinfo"), "x").taken) << "a dangling link takes the name too";
    // Had create followed the dangling link, it would have made this file.
    EXPECT_FALSE(QFileInfo::exists(p("/elsewhere")));
    EXPECT_EQ(entries("/info"), (QStringList{"a.trashinfo", "b.trashinfo"})) << "no temporary left";

    // Unlike write, create makes no missing folders.
    const RegularFile::Created failed = RegularFile::create(p("/none/c.trashinfo"), "x");
    EXPECT_FALSE(failed.taken);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(*failed.error, "Couldn't write " + p("/none/c.trashinfo") + ": No such file or directory");
}
