// The live login registration: the real autostart entry in a temporary configuration folder, written only for the
// installed application.
#include "ui/settings/LoginRegistration.h"
#include "platform/DesktopEntries.h"
#include "platform/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvint;

namespace {

// Runs LoginRegistration::autostart against a temporary tree that holds a small executable, an
// applications index and a configuration folder. SetUp() makes the executable before each test,
// and entries() writes the desktop entry, if one is wanted, and returns the index as a callable.
// Each test then registers through the object under test and checks the returned error, the
// reported status and the autostart file on disk, so that the three can't drift apart.
const QString kID = QStringLiteral("com.brackenloft.corvint");

class LoginRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        executable = root.filePath("opt/corvint/corvint");
        ASSERT_TRUE(QDir().mkpath(root.filePath("opt/corvint")));
        QFile program(executable);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
        program.close();
        // A file made by open() has no execute bit, so it is set here to make the script a
        // runnable program.
        ASSERT_TRUE(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // The applications index, with Corvint's entry starting `installed` when one is given.
    std::function<std::shared_ptr<const DesktopEntries>()> entries(const QString &installed) const
    {
        // Separate data folders keep an index without the entry from finding one that another call
        // in the same test wrote.
        const QString data = root.filePath(installed.isEmpty() ? "data-empty" : "data");
        QDir().mkpath(data + "/applications");
        if (!installed.isEmpty()) {
            QFile entry(data + "/applications/" + kID + ".desktop");
            EXPECT_TRUE(entry.open(QIODevice::WriteOnly));
            entry.write(
                ("[Desktop Entry]\nType=Application\nName=Corvint\nExec=" + LoginItem::execValue(installed) + "\n")
                    .toUtf8());
        }
        DesktopEntries::Options options;
        options.dataHome = data;
        auto index = std::make_shared<const DesktopEntries>(options);
        // The callable shares ownership of the index, which therefore outlives this function, and
        // every call returns the same snapshot.
        return [index] { return index; };
    }

    QTemporaryDir root;
    QString executable;
};

TEST_F(LoginRegistrationTest, InstalledAppRegistersAndUnregistersItsAutostartEntry)
{
    const QString config = root.filePath("config");
    auto login = LoginRegistration::autostart(config, kID, executable, entries(executable));
    // Built from the same folder and id as the registration, so its path is where the entry must
    // appear.
    const LoginItem item(config, kID);
    EXPECT_FALSE(login->isEnabled());

    EXPECT_EQ(login->registerApp(), std::nullopt);
    EXPECT_TRUE(QFile::exists(item.filePath()));
    EXPECT_TRUE(login->isEnabled());

    EXPECT_EQ(login->unregisterApp(), std::nullopt);
    EXPECT_FALSE(QFile::exists(item.filePath()));
    EXPECT_FALSE(login->isEnabled());
    EXPECT_EQ(login->unregisterApp(), std::nullopt) << "already gone counts as done";
}

TEST_F(LoginRegistrationTest, ABuildThatIsNotTheInstalledAppIsRefusedAndWritesNothing)
{
    const QString config = root.filePath("config");
    const struct {
        const char *name;
        QString installed;
    } cases[] = {{"nothing installed", {}}, {"another executable installed", root.filePath("usr/bin/corvint")}};
    // Both cases use one configuration folder and one executable; only the installed program
    // differs.
    for (const auto &c : cases) {
        auto login = LoginRegistration::autostart(config, kID, executable, entries(c.installed));
        EXPECT_EQ(login->registerApp(), QString("Corvint can open at login only when it is installed.")) << c.name;
        EXPECT_FALSE(QFile::exists(LoginItem(config, kID).filePath())) << c.name;
        EXPECT_FALSE(login->isEnabled()) << c.name;
    }
}

} // namespace
