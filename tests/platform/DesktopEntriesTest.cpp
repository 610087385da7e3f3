#include "platform/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/time.h>

using namespace corvint;

namespace {

const QString fixtures = QStringLiteral(CORVINT_FIXTURES "/desktop");

DesktopEntries::Options fixtureOptions(const QString &locale = {})
{
    DesktopEntries::Options o;
    o.dataHome = fixtures + QStringLiteral("/home");
    o.dataDirs = {fixtures + QStringLiteral("/system")};
    o.locale = locale;
    o.searchPath = {QStringLiteral("/bin")};
    return o;
}

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

TEST(DesktopEntries, IndexKeepsTheFirstEntryOfEachIdAndOnlyInstalledApplications)
{
    const DesktopEntries index(fixtureOptions());
    struct Case {
        const char *id;
        const char *name; // nullptr: not in the index
    };
    const Case cases[] = {
        {"org.example.Editor", "Editor (mine)"}, // the user's folder wins over the system's
        {"org.example.Editor.desktop", "Editor (mine)"},
        {"masked", nullptr},              // Hidden=true in the user's folder removes the system entry
        {"vendor-tool", "Tool settings"}, // sub-folders join the id with '-'
        {"zz-tool", "Tool"},              // blanks around '=' are allowed
        {"not-installed", nullptr},       // TryExec missing
        {"a-link", nullptr},              // not an application
        {"nameless", nullptr},            // no Name
        {"quoted", "Quoted app"},         // string escapes undone
        {"tool", nullptr},
    };
    for (const Case &c : cases) {
        const auto entry = index.byID(QString::fromUtf8(c.id));
        if (!c.name) {
            EXPECT_FALSE(entry) << c.id;
            continue;
        }
        ASSERT_TRUE(entry) << c.id;
        EXPECT_EQ(entry->name, QString::fromUtf8(c.name)) << c.id;
    }
    const auto viewer = index.byID(QStringLiteral("org.example.Viewer"));
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->icon, "viewer");
    EXPECT_EQ(viewer->startupWMClass, "ViewerMain");
    EXPECT_EQ(viewer->exec, "\"/opt/example/viewer/bin/viewer\" --new-window %U"); // not the action's Exec
    EXPECT_EQ(viewer->filePath, fixtures + "/system/applications/org.example.Viewer.desktop");
}

TEST(DesktopEntries, NameFollowsTheLocaleFromMostToLeastSpecific)
{
    const std::pair<const char *, const char *> cases[] = {
        {"de_AT.UTF-8", "Anzeiger"}, {"de_DE.UTF-8", "Betrachter"}, {"de", "Betrachter"}, {"sr_RS@latin", "Pregledač"},
        {"fr_FR", "Viewer"},         {"C.UTF-8", "Viewer"},         {"", "Viewer"},
    };
    for (const auto &[locale, name] : cases) {
        const DesktopEntries index(fixtureOptions(QString::fromUtf8(locale)));
        const auto viewer = index.byID(QStringLiteral("org.example.Viewer"));
        ASSERT_TRUE(viewer) << locale;
        EXPECT_EQ(viewer->name, QString::fromUtf8(name)) << locale;
    }
}

TEST(DesktopEntries, MatchFindsTheEntryOfARunningAppMostSpecificFirst)
{
    const DesktopEntries index(fixtureOptions());
    struct Case {
        DesktopEntries::AppIdentity app;
        const char *id; // nullptr: none
    };
    const Case cases[] = {
        {{"org.example.Viewer", "Editor", "editor", "/opt/example/tool/tool"}, "org.example.Viewer"},
        {{fixtures + "/system/applications/org.example.Viewer.desktop", {}, {}, {}}, "org.example.Viewer"},
        {{"org.unknown.App", "viewermain", "x", {}}, "org.example.Viewer"}, // StartupWMClass, any case
        {{{}, "Other", "viewermain", {}}, "org.example.Viewer"},            // ... or the instance part
        {{{}, "ORG.EXAMPLE.EDITOR", {}, {}}, "org.example.Editor"},         // the id itself, any case
        {{{}, {}, {}, "/opt/example/viewer/bin/viewer"}, "org.example.Viewer"},
        {{{}, {}, {}, "/opt/example/viewer/bin/../bin/viewer"}, "org.example.Viewer"},
        {{{}, {}, {}, "/opt/example/tool/tool"}, "zz-tool"}, // a shown entry wins over NoDisplay; env skipped
        {{{}, "Editor", {}, {}}, "org.example.Editor"},      // last part of a dotted id
        {{{}, {}, {}, "/usr/bin/flatpak"}, nullptr},         // launchers name no app
        {{{}, {}, {}, "/opt/example/masked/masked"}, nullptr},
        {{{}, "Nothing", "nothing", "/usr/bin/nothing"}, nullptr},
        {{}, nullptr},
    };
    for (const Case &c : cases) {
        const auto entry = index.match(c.app);
        const QString label = c.app.applicationID + u'|' + c.app.wmClass + u'|' + c.app.executable;
        if (!c.id) {
            EXPECT_FALSE(entry) << label.toStdString() << " gave " << (entry ? entry->id.toStdString() : "");
            continue;
        }
        ASSERT_TRUE(entry) << label.toStdString();
        EXPECT_EQ(entry->id, QString::fromUtf8(c.id)) << label.toStdString();
    }
}

TEST(DesktopEntries, ExecutableLookupResolvesSymbolicLinksAndTheSearchPath)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString real = tmp.filePath("lib/app/app-bin");
    writeFile(real, "#!/bin/sh\n");
    QFile::setPermissions(real, QFile::ReadOwner | QFile::ExeOwner);
    QDir().mkpath(tmp.filePath("bin"));
    ASSERT_TRUE(QFile::link(real, tmp.filePath("bin/app")));
    writeFile(tmp.filePath("share/applications/app.desktop"),
              "[Desktop Entry]\nType=Application\nName=App\nExec=app\n");

    DesktopEntries::Options o;
    o.dataDirs = {tmp.filePath("share")};
    o.searchPath = {tmp.filePath("missing"), tmp.filePath("bin")};
    const DesktopEntries index(o);
    for (const QString &path : {real, tmp.filePath("bin/app")}) {
        const auto entry = index.byExecutable(path);
        ASSERT_TRUE(entry) << path.toStdString();
        EXPECT_EQ(entry->id, "app");
    }
    EXPECT_FALSE(index.byExecutable(QStringLiteral("app")));
}

TEST(DesktopEntries, LaunchArgumentsExpandFieldCodesAndFindTheProgram)
{
    const DesktopEntries index(fixtureOptions());
    const auto quoted = index.byID(QStringLiteral("quoted"));
    ASSERT_TRUE(quoted);
    QString error;
    const auto argv = index.launchArguments(*quoted, &error);
    ASSERT_TRUE(argv) << error.toStdString();
    const QStringList expected = {
        "/bin/sh",
        "with space",
        R"(dollar $HOME and \ slash)",
        "100%",
        "--icon",
        "quoted-icon",
        "Quoted app",
        fixtures + "/system/applications/quoted.desktop",
        "--file=",
    };
    EXPECT_EQ(*argv, expected);

    const auto viewer = index.byID(QStringLiteral("org.example.Viewer"));
    ASSERT_TRUE(viewer);
    EXPECT_FALSE(index.launchArguments(*viewer, &error)); // /opt/example/viewer isn't on this machine
    EXPECT_EQ(error, "Viewer isn't installed: its program /opt/example/viewer/bin/viewer can't be found.");

    DesktopEntry broken = *viewer;
    broken.exec = QStringLiteral("\"open");
    EXPECT_FALSE(index.launchArguments(broken, &error));
    EXPECT_EQ(error, "The command line of Viewer can't be read.");
}

TEST(DesktopEntries, StaleOnceAnApplicationsFolderChanges)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    DesktopEntries::Options o;
    o.dataHome = tmp.filePath("home");
    o.dataDirs = {tmp.filePath("system")};
    writeFile(tmp.filePath("system/applications/a.desktop"), "[Desktop Entry]\nType=Application\nName=A\nExec=a\n");
    // Folder times tick coarsely: date the folder back so the change below can't share its time.
    const QByteArray folder = tmp.filePath("system/applications").toUtf8();
    const timeval past[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(utimes(folder.constData(), past), 0);

    const DesktopEntries first(o);
    EXPECT_FALSE(first.isStale());
    writeFile(tmp.filePath("home/applications/b.desktop"), "[Desktop Entry]\nType=Application\nName=B\nExec=b\n");
    EXPECT_TRUE(first.isStale()); // the user's folder appeared
    const DesktopEntries second(o);
    EXPECT_TRUE(second.byID("b"));
    EXPECT_FALSE(second.isStale());
    QDir().mkpath(tmp.filePath("system/applications/sub"));
    EXPECT_TRUE(second.isStale());
}

TEST(DesktopEntries, OptionsComeFromTheXdgEnvironment)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray home = tmp.path().toUtf8();
    setenv("HOME", home.constData(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "de_AT.UTF-8", 1);
    setenv("PATH", "/a:/b", 1);
    auto o = DesktopEntries::Options::fromEnvironment();
    EXPECT_EQ(o.dataHome, tmp.path() + "/.local/share");
    EXPECT_EQ(o.dataDirs, (QStringList{"/usr/local/share", "/usr/share"}));
    EXPECT_EQ(o.locale, "de_AT.UTF-8");
    EXPECT_EQ(o.searchPath, (QStringList{"/a", "/b"}));

    setenv("XDG_DATA_HOME", (fixtures + "/home").toUtf8().constData(), 1);
    setenv("XDG_DATA_DIRS", (":" + fixtures + "/system:").toUtf8().constData(), 1);
    o = DesktopEntries::Options::fromEnvironment();
    EXPECT_EQ(o.dataHome, fixtures + "/home");
    EXPECT_EQ(o.dataDirs, QStringList{fixtures + "/system"});
    EXPECT_EQ(DesktopEntries::shared()->byID("org.example.Viewer")->name, "Anzeiger");
}
