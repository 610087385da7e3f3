#include "platform/DesktopEntryFile.h"

#include <gtest/gtest.h>

using namespace corvint;

TEST(DesktopEntryFile, MainGroupTakesTheFirstOfEachKeyAndLeavesOtherGroupsOut)
{
    const QByteArray file = "# comment\n"
                            "[Desktop Entry]\n"
                            "Name = Two\\sWords\n"
                            "Exec=prog --a\n"
                            "Exec=prog --b\n"
                            "X-Enabled=false\n"
                            "not a key\n"
                            "[Desktop Action New]\n"
                            "Exec=prog --new\n";
    const auto keys = DesktopEntryFile::mainGroup(file);
    EXPECT_EQ(keys.value("Name"), "Two Words");
    EXPECT_EQ(keys.value("Exec"), "prog --a");
    EXPECT_EQ(keys.value("X-Enabled"), "false"); // keys of other desktops stay readable
    EXPECT_EQ(keys.size(), 3);

    const auto entry = DesktopEntryFile::parse(file + "[Desktop Entry]\nType=Application\n", {});
    EXPECT_FALSE(entry) << "Type in a second [Desktop Entry] group does not count";
    const auto app = DesktopEntryFile::parse("[Desktop Entry]\nType=Application\nName=App\nExec=app %U\n", {});
    ASSERT_TRUE(app);
    EXPECT_EQ(app->exec, "app %U");
    EXPECT_TRUE(app->filePath.isEmpty());
}

TEST(DesktopEntryFile, SplitExecFollowsTheQuotingRules)
{
    struct Case {
        QString exec;
        std::optional<QStringList> argv;
    };
    const Case cases[] = {
        {"prog  -a\t-b", QStringList{"prog", "-a", "-b"}},
        {R"("/opt/My App/prog" "two words" "")", QStringList{"/opt/My App/prog", "two words", ""}},
        {R"(prog "a \"q\" \`b\` \$c \\ d \x")", QStringList{"prog", R"(a "q" `b` $c \ d \x)"}},
        {"prog --opt=\"a b\"c", QStringList{"prog", "--opt=a bc"}},
        {"prog 'single quoted' it\\ s", QStringList{"prog", "single quoted", "it s"}},
        {"prog %U", QStringList{"prog", "%U"}},
        {"prog \"unterminated", std::nullopt},
        {"prog 'unterminated", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopEntryFile::splitExec(c.exec), c.argv) << c.exec.toStdString();
}
