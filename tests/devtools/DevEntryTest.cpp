// The developer entry's arguments and its guard: it runs only inside an isolated home.
#include "support/Patience.h"
#include "ui/devtools/DevCommand.h"
#include "ui/devtools/DevIsolation.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvint;

// parse() returns a command only if the whole list fits. A missing or empty operand, a surplus
// word, an unknown entry or option, or a number that isn't finite gives none. The table checks
// acceptance alone; the parsed values follow after it.
TEST(DevEntryTest, ArgumentsNameAnEntryThatFits)
{
    struct Case {
        QStringList arguments;
        bool valid;
    };
    const std::vector<Case> cases{
        {{"shots", "out", "3"}, true},
        {{"shots", "out", "0.5", "startup,settings"}, true},
        {{"site", "out", "0", "--demo"}, true},
        {{"site", "out", "0"}, true},
        {{"demo"}, true},
        {{}, false},
        {{"shots"}, false},
        {{"shots", "out"}, false},
        {{"shots", "", "3"}, false},
        {{"shots", "out", "soon"}, false},
        {{"shots", "out", "-1"}, false},
        {{"shots", "out", "nan"}, false},
        {{"shots", "out", "inf"}, false},
        {{"shots", "out", "3", "processes", "extra"}, false},
        {{"site", "out", "0", "--live"}, false},
        {{"demo", "now"}, false},
        {{"selftest"}, false},
        {{"gridfuzz", "2000"}, true},
        {{"gridfuzz", "0"}, true},
        {{"gridfuzz", "1000000", "--seconds", "30"}, true},
        {{"gridfuzz"}, false},
        {{"gridfuzz", "-1"}, false},
        {{"gridfuzz", "many"}, false},
        {{"gridfuzz", "10", "--seconds"}, false},
        {{"gridfuzz", "10", "--seconds", "-2"}, false},
        {{"gridfuzz", "10", "--minutes", "2"}, false},
        {{"soak", "processes", "25"}, true},
        {{"soak", "menubar", "-3"}, true},
        {{"soak", "none", "0"}, true},
        {{"soak", "processes", "soon"}, false},
        {{"soak", "processes", "nan"}, false},
        {{"soak", "processes", "inf"}, false},
        {{"soak", "processes"}, false},
        {{"soak", "", "5"}, false},
        {{"soak", "processes", "5", "more"}, false},
        {{"motion", "out"}, true},
        {{"motion", "out", "--declarative"}, true},
        {{"motion"}, false},
        {{"motion", "out", "--table"}, false},
        {{"audit"}, true},
        {{"audit", "now"}, false},
        {{"selftest-run", "/opt/Pellmark"}, true},
        {{"selftest-hang", "/opt/Pellmark"}, true},
        {{"selftest-run"}, false},
        {{"selftest-hang", ""}, false},
        {{"selftest-run", "/opt/Pellmark", "busy"}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DevCommand::parse(c.arguments).has_value(), c.valid) << c.arguments.join(' ').toStdString();

    // The empty name between the two commas is dropped. "nothing" is kept, so parse() doesn't
    // check page names and whoever uses the list has to deal with unknown ones.
    const auto shots = DevCommand::parse({"shots", "out", "0.5", "startup,,nothing"});
    ASSERT_TRUE(shots);
    EXPECT_EQ(shots->entry, DevCommand::Entry::shots);
    EXPECT_EQ(shots->wait, 0.5);
    EXPECT_EQ(shots->pages, QStringList({"startup", "nothing"}));
    const auto site = DevCommand::parse({"site", "out", "2", "--demo"});
    ASSERT_TRUE(site);
    EXPECT_EQ(site->entry, DevCommand::Entry::site);
    EXPECT_TRUE(site->demo);
    EXPECT_EQ(site->folder, "out");
    // The iteration count is a whole number, while the time limit may have a fraction.
    const auto fuzz = DevCommand::parse({"gridfuzz", "1000000", "--seconds", "2.5"});
    ASSERT_TRUE(fuzz);
    EXPECT_EQ(fuzz->entry, DevCommand::Entry::gridfuzz);
    EXPECT_EQ(fuzz->iterations, 1000000);
    EXPECT_EQ(fuzz->seconds, 2.5);
    // Without the option the field must test false, which is how a caller sees that no limit was
    // given.
    EXPECT_FALSE(DevCommand::parse({"gridfuzz", "5"})->seconds);
    const auto soak = DevCommand::parse({"soak", "menubar", "12.5"});
    ASSERT_TRUE(soak);
    EXPECT_EQ(soak->entry, DevCommand::Entry::soak);
    EXPECT_EQ(soak->target, "menubar");
    // The same field that holds gridfuzz's --seconds; what it means depends on the entry.
    EXPECT_EQ(soak->seconds, 12.5);
    const auto motion = DevCommand::parse({"motion", "frames", "--declarative"});
    ASSERT_TRUE(motion);
    EXPECT_EQ(motion->entry, DevCommand::Entry::motion);
    EXPECT_EQ(motion->folder, "frames");
    EXPECT_TRUE(motion->declarative);
    const auto hang = DevCommand::parse({"selftest-hang", "/opt/Pellmark"});
    ASSERT_TRUE(hang);
    EXPECT_EQ(hang->entry, DevCommand::Entry::selftestHang);
    EXPECT_EQ(hang->probe, "/opt/Pellmark");
}

TEST(DevEntryTest, IsolatedHomeHoldsEveryFolder)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("dev");
    ASSERT_TRUE(QDir().mkpath(root + "/home"));
    // Set explicitly because mkpath() follows the umask, which often leaves a folder readable by
    // the group, and the guard refuses such a root.
    ASSERT_TRUE(QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Starts from an empty environment, so nothing of the tester's own session gets in, and builds
    // a new one on each call, so a case changes exactly one thing. The XDG folders are named but
    // not created: the guard accepts paths below the root that don't exist yet.
    const auto isolated = [&] {
        QProcessEnvironment env;
        env.insert("CORVINT_DEV_HOME", root);
        env.insert("HOME", root + "/home");
        for (const char *name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.insert(name, root + "/" + QString::fromLatin1(name).toLower());
        return env;
    };
    // refusal() gives the reason, or nothing when the program may run. The streamed part is
    // evaluated only when the check fails, and then there is a reason to read.
    EXPECT_FALSE(DevIsolation::refusal(isolated())) << DevIsolation::refusal(isolated())->toStdString();

    struct Case {
        const char *what;
        std::function<void(QProcessEnvironment &)> change;
    };
    // Two cases show why comparing the start of the text isn't enough. With a root of /tmp/a/dev,
    // "/tmp/a/dev/home/../../elsewhere" begins with it but resolves to /tmp/a/elsewhere, and
    // "/tmp/a/devx/data" shares its letters but is a sibling.
    const std::vector<Case> cases{
        {"no dev home", [](QProcessEnvironment &e) { e.remove("CORVINT_DEV_HOME"); }},
        {"dev home missing", [&](QProcessEnvironment &e) { e.insert("CORVINT_DEV_HOME", root + "/none"); }},
        {"HOME outside", [](QProcessEnvironment &e) { e.insert("HOME", "/root"); }},
        {"HOME climbs out", [&](QProcessEnvironment &e) { e.insert("HOME", root + "/home/../../elsewhere"); }},
        {"HOME relative", [](QProcessEnvironment &e) { e.insert("HOME", "home"); }},
        {"a sibling with the same prefix", [&](QProcessEnvironment &e) { e.insert("XDG_DATA_HOME", root + "x/data"); }},
        {"config unset", [](QProcessEnvironment &e) { e.remove("XDG_CONFIG_HOME"); }},
        {"runtime unset", [](QProcessEnvironment &e) { e.remove("XDG_RUNTIME_DIR"); }},
    };
    for (const Case &c : cases) {
        QProcessEnvironment env = isolated();
        c.change(env);
        EXPECT_TRUE(DevIsolation::refusal(env)) << c.what;
    }

    // Kept for last because it changes the folder itself and would make the cases above refuse for
    // this reason instead of their own.
    ASSERT_TRUE(QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup));
    EXPECT_TRUE(DevIsolation::refusal(isolated())) << "open to the group";
}

TEST(DevEntryTest, OutsideIsolationTheProgramRefusesAndWritesNothing)
{
    QTemporaryDir home;
    // The real environment is the base, and then the home folders are pointed into the temporary
    // one, so that anything the program writes there shows up in the check below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("CORVINT_DEV_HOME");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    // A display number that isn't expected to exist: the refusal has to come before the program
    // needs a screen.
    env.insert("DISPLAY", ":9999");
    // The first list names an output folder inside the watched home, so creating it would be
    // noticed. The last has no entry at all and still gets the isolation message, which shows that
    // the guard comes before the arguments.
    for (const QStringList &arguments : {QStringList{"--dev", "shots", home.filePath("shots"), "0"},
                                         QStringList{"--dev", "demo"}, QStringList{"--dev"}}) {
        QProcess corvint;
        corvint.setProcessEnvironment(env);
        corvint.start(QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint"), arguments);
        ASSERT_TRUE(corvint.waitForFinished(test::patienceMs));
        EXPECT_EQ(corvint.exitCode(), 2);
        const QString said = QString::fromUtf8(corvint.readAllStandardError());
        // Exactly one line, so no warning from the toolkit may come before or after the refusal.
        EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
        EXPECT_TRUE(said.contains("isolated home")) << said.toStdString();
        EXPECT_TRUE(corvint.readAllStandardOutput().isEmpty());
        // Hidden entries count as well, because settings are commonly kept in folders whose names
        // start with a dot.
        EXPECT_TRUE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    // Isolated but with bad arguments: the usage line.
    QTemporaryDir dev;
    ASSERT_TRUE(QFile::setPermissions(dev.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    env.insert("CORVINT_DEV_HOME", dev.path());
    // Replaces the home folders set above with ones below the new root, such as "home" and
    // "xdg_config_home", so the guard lets the program through to its arguments.
    for (const char *name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        env.insert(name, dev.filePath(QString::fromLatin1(name).toLower()));
    QProcess corvint;
    corvint.setProcessEnvironment(env);
    // The wait time is missing. The exit code is 2 as for a refusal, so only the message tells the
    // two apart.
    corvint.start(QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint"), {"--dev", "shots", "out"});
    ASSERT_TRUE(corvint.waitForFinished(test::patienceMs));
    EXPECT_EQ(corvint.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(corvint.readAllStandardError()).startsWith("usage: corvint --dev"));
}
