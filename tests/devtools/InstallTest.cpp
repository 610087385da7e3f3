// `cmake --install` of this build into a temporary prefix, and the Debian package made from the same rules.
#include "core/Product.h"
#include "platform/DesktopEntries.h"
#include "platform/LoginItem.h"
#include "updates/DebianPackage.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <map>

using namespace corvint;

namespace {

// The status stays -1 when the program didn't start, didn't end in time or crashed, so a check for
// 0 covers these cases too.
struct Outcome {
    int status = -1;
    QString output;
};

// Blocks until the program ends or ms have passed. Errors are merged into the output, so a failed
// check can print them. After a timeout the output is empty, and the QProcess destructor kills the
// child on the way out.
Outcome run(const QString &program, const QStringList &arguments, int ms = 120000,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Outcome result;
    if (!process.waitForFinished(ms))
        return result;
    // The exit code means nothing after a crash, so -1 takes its place; the output is still kept
    // for the message.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

// Names the desktop entry, the icons and the policy file, and is the stem of the polkit action
// ids.
const QString id = QStringLiteral("com.brackenloft.corvint");
const QStringList helpers = {"corvint-top", "corvint-nettop", "corvint-launchctl", "corvint-procctl"};

// The options a help text lists ("-h, --help" and what it does), and those of a manual page's OPTIONS section.
QStringList helpOptions(const QString &help)
{
    QStringList options;
    for (const QString &line : help.split(u'\n')) {
        // The padding shrinks to single blanks, then the blank after the option pair becomes a
        // bar: "  -h, --help     Print this" turns into "-h, --help|Print this". An option with
        // only one form gets no bar.
        if (line.startsWith(QLatin1String("  -")))
            options << line.simplified().replace(QRegularExpression(QStringLiteral("^(\\S+, \\S+) ")), "\\1|");
    }
    return options;
}

// Gives the same "option|text" form as helpOptions, so the two lists can be compared directly,
// order included.
QStringList manualOptions(const QString &page)
{
    QStringList options;
    const QStringList lines = page.split(u'\n');
    bool inOptions = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Each section heading sets the flag anew, so the section after OPTIONS ends the
        // collecting.
        if (lines[i].startsWith(QLatin1String(".SH")))
            inOptions = lines[i] == u".SH OPTIONS";
        // An entry is three lines: .TP, the option after .B, and its text. The manual writes
        // hyphens as "\-", so ".B \-h, \-\-help" becomes "-h, --help". The bound on i + 2 keeps a
        // page that breaks off early from being read past its end, and text that runs on to a
        // further line counts only with its first.
        if (inOptions && lines[i] == u".TP" && i + 2 < lines.size() && lines[i + 1].startsWith(QLatin1String(".B ")))
            options << QString(lines[i + 1].mid(3)).replace(QLatin1String("\\-"), QLatin1String("-")) + u'|' +
                           lines[i + 2];
    }
    return options;
}

// The installed polkit actions: the program each one names, by action id.
std::map<QString, QString> policyPrograms(const QString &path)
{
    // A file that can't be opened gives an empty map, which then fails the comparison with the
    // expected actions.
    QFile file(path);
    std::map<QString, QString> programs;
    if (!file.open(QIODevice::ReadOnly))
        return programs;
    QXmlStreamReader xml(&file);
    QString action;
    // The reader only moves forward, so an action's id is kept until the annotate elements nested
    // in it arrive. Malformed XML ends the loop too, since atEnd() is true after an error, and
    // leaves the actions read so far.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"action")
            action = xml.attributes().value(QLatin1String("id")).toString();
        else if (xml.name() == u"annotate" &&
                 xml.attributes().value(QLatin1String("key")) == u"org.freedesktop.policykit.exec.path")
            programs[action] = xml.readElementText();
    }
    return programs;
}

} // namespace

TEST(InstallTest, InstallsProgramEntryAndIcons)
{
    ASSERT_EQ(Product::bundleID(), id);
    QTemporaryDir dir;
    const QString prefix = dir.filePath("prefix");
    // The temporary prefix is given only now, so the paths inside the policy and the desktop entry
    // have to come from the install step.
    const Outcome install = run(QStringLiteral(CORVINT_CMAKE), {"--install", CORVINT_BINARY_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.output.toStdString();

    EXPECT_TRUE(QFileInfo(prefix + "/bin/corvint").isExecutable());
    // The helpers are internal programs, off the users' PATH.
    for (const QString &helper : helpers) {
        EXPECT_TRUE(QFileInfo(prefix + "/libexec/corvint/" + helper).isExecutable()) << helper.toStdString();
        EXPECT_FALSE(QFileInfo::exists(prefix + "/bin/" + helper)) << helper.toStdString();
    }

    // One polkit action per root helper, naming it where it is installed.
    const std::map<QString, QString> actions = policyPrograms(prefix + "/share/polkit-1/actions/" + id + ".policy");
    // Whole maps are compared, so a further action that names a program fails the test as well:
    // corvint-top and corvint-nettop must have none.
    const std::map<QString, QString> expectedActions = {
        {id + ".procctl", prefix + "/libexec/corvint/corvint-procctl"},
        {id + ".launchctl", prefix + "/libexec/corvint/corvint-launchctl"}};
    EXPECT_EQ(actions, expectedActions);

    // --help and --version print and exit before anything needs a display; the manual page lists what --help does.
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    noDisplay.insert(QStringLiteral("DISPLAY"), QStringLiteral(":nonexistent"));
    noDisplay.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const Outcome help = run(prefix + "/bin/corvint", {"--help"}, 20000, noDisplay);
    EXPECT_EQ(help.status, 0) << help.output.toStdString();
    EXPECT_TRUE(help.output.startsWith("Usage: corvint [OPTION]\n")) << help.output.toStdString();
    // The short form is used here and the long one for help, so both spellings are tried.
    const Outcome version = run(prefix + "/bin/corvint", {"-v"}, 20000, noDisplay);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "Corvint " + Product::version() + "\n");
    const Outcome page = run(QStringLiteral("gzip"), {"-dc", prefix + "/share/man/man1/corvint.1.gz"});
    ASSERT_EQ(page.status, 0) << page.output.toStdString();
    EXPECT_EQ(manualOptions(page.output), helpOptions(help.output));
    // Two empty lists would also be equal; the count shows that options were really found.
    EXPECT_EQ(helpOptions(help.output).size(), 2);

    const QString entry = prefix + "/share/applications/" + id + ".desktop";
    ASSERT_TRUE(QFile::exists(entry));
    const Outcome validate = run(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(validate.status, 0) << "desktop-file-validate (desktop-file-utils) on the entry: "
                                  << validate.output.toStdString();
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The temporary folder may be reached through a symbolic link, where the canonical path
    // differs from the one given, so either is accepted. The newlines on both sides make the match
    // cover a whole line.
    EXPECT_TRUE(text.contains("\nExec=" + QDir(prefix).canonicalPath() + "/bin/corvint\n") ||
                text.contains("\nExec=" + prefix + "/bin/corvint\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\nIcon=" + id + "\n"));
    EXPECT_TRUE(text.contains("\nStartupWMClass=Corvint\n"));
    EXPECT_TRUE(text.contains("\nComment=" + LoginItem::comment() + "\n")) << "the login entry says the same";

    // Both %2 markers take the same number, so 16 gives "16x16". A missing icon loads as a null
    // image of size 0 by 0 and fails the same check.
    for (const int side : {16, 32, 64, 128, 256, 512}) {
        const QImage icon(QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/%3.png").arg(prefix).arg(side).arg(id));
        EXPECT_EQ(icon.size(), QSize(side, side)) << side;
    }
    EXPECT_TRUE(QSvgRenderer(prefix + "/share/icons/hicolor/scalable/apps/" + id + ".svg").isValid());

    // The entries come from the temporary prefix, where the desktop entry names the program in its
    // bin folder. The build's own program is asked about under the same id but with another path.
    DesktopEntries::Options options;
    options.dataDirs = {prefix + "/share"};
    const DesktopEntries entries(options);
    EXPECT_TRUE(LoginItem::isInstalledApp(entries, id, prefix + "/bin/corvint"));
    EXPECT_FALSE(LoginItem::isInstalledApp(entries, id, QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint")))
        << "the build's own program is no installed app";
}

TEST(InstallTest, DebianPackageFromTheSameRules)
{
    QTemporaryDir dir;
    // -B sends the package to the temporary folder, so the build folder's own packages aren't
    // mistaken for it. Packing gets five minutes instead of the usual two.
    const Outcome pack =
        run(QStringLiteral(CORVINT_CPACK),
            {"-G", "DEB", "--config", CORVINT_BINARY_DIR "/CPackConfig.cmake", "-B", dir.path()}, 300000);
    ASSERT_EQ(pack.status, 0) << pack.output.toStdString();
    const QString deb = dir.filePath("Corvint-" + Product::version() + ".deb");
    ASSERT_TRUE(QFile::exists(deb)) << QDir(dir.path()).entryList().join(' ').toStdString();

    // Asked for several fields, dpkg-deb prints each with its name in front, which the checks
    // below rely on; for a single field it would print the bare value.
    const Outcome fields =
        run(QStringLiteral("dpkg-deb"), {"-f", deb, "Package", "Version", "Depends", "Recommends", "Description"});
    ASSERT_EQ(fields.status, 0) << fields.output.toStdString();
    EXPECT_TRUE(fields.output.contains("Package: corvint\n"));
    EXPECT_TRUE(fields.output.contains("Version: " + Product::version() + "\n"));
    // The shared-library scan's versioned dependencies, and by name what it can't see.
    for (const char *dependency : {"libc6 (>= ", "libqt6widgets6 (>= ", "libqt6svg6", "libpulse0", "libssl3",
                                   "breeze-icon-theme", "fonts-dejavu-core"})
        EXPECT_TRUE(fields.output.contains(dependency)) << dependency << " in " << fields.output.toStdString();
    EXPECT_TRUE(fields.output.contains("\nRecommends: pkexec\n")) << fields.output.toStdString();
    // The long description continues on lines that begin with one blank, hence the space after the
    // second newline.
    EXPECT_TRUE(fields.output.contains("\nDescription: Task manager and system monitor\n Corvint shows every process"))
        << fields.output.toStdString();
    EXPECT_FALSE(fields.output.contains("trayer")) << "test packages stay out";
    QFile package(deb);
    ASSERT_TRUE(package.open(QIODevice::ReadOnly));
    EXPECT_EQ(DebianPackage::control(package.readAll()),
              std::optional(DebianControl{Product::packageName(), Product::version()}))
        << "the updater reads the name and version CPack writes";

    const Outcome contents = run(QStringLiteral("dpkg-deb"), {"-c", deb});
    ASSERT_EQ(contents.status, 0);
    QStringList paths = {"./usr/bin/corvint",
                         "./usr/share/applications/" + id + ".desktop",
                         "./usr/share/icons/hicolor/256x256/apps/" + id + ".png",
                         "./usr/share/icons/hicolor/scalable/apps/" + id + ".svg",
                         "./usr/share/polkit-1/actions/" + id + ".policy",
                         "./usr/share/man/man1/corvint.1.gz",
                         "./usr/share/doc/corvint/copyright",
                         "./usr/share/doc/corvint/changelog.gz"};
    for (const QString &helper : helpers)
        paths << "./usr/libexec/corvint/" + helper;
    // The listing ends each line with the path. The blank before and the newline after it pin the
    // whole path, so a longer name that merely begins the same way doesn't pass.
    for (const QString &path : paths)
        EXPECT_TRUE(contents.output.contains(" " + path + "\n")) << path.toStdString();
    // No newline follows here, so a program of whatever name beginning with "corvint-" is caught,
    // not just the four known helpers.
    EXPECT_FALSE(contents.output.contains(" ./usr/bin/corvint-")) << "no helper on the users' PATH";

    const QString unpacked = dir.filePath("unpacked");
    // Plain unpacking runs no maintainer scripts and needs no package database, which is enough
    // for reading the entry.
    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {"-x", deb, unpacked}).status, 0);
    QFile entry(unpacked + "/usr/share/applications/" + id + ".desktop");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("\nExec=/usr/bin/corvint\n"));

    // Installed into a private root and purged there (dpkg's own database in it, the maintainer scripts told of the
    // root): removed units that wait to be brought back stay, an empty folder for them goes.
    for (const bool waiting : {true, false}) {
        // Each round gets a fresh root, so what the first purge keeps can't reach the second.
        QTemporaryDir root;
        for (const char *folder : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"})
            ASSERT_TRUE(QDir(root.path()).mkpath(folder));
        // dpkg expects its database to exist under the new root; empty files tell it that no
        // package is installed.
        for (const char *file : {"var/lib/dpkg/status", "var/lib/dpkg/available"}) {
            QFile empty(root.filePath(file));
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        }
        // These let an ordinary user install: dependencies absent from the empty database don't
        // stop it, and the scripts run without chroot, which would need root. The unsafe I/O
        // option skips syncing to disk, which a throwaway root can do without.
        const QStringList dpkg = {"--root=" + root.path(), "--log=/dev/null",           "--force-not-root",
                                  "--force-depends",       "--force-script-chrootless", "--force-unsafe-io"};
        const Outcome installed = run(QStringLiteral("dpkg"), dpkg + QStringList{"--install", deb});
        ASSERT_EQ(installed.status, 0) << installed.output.toStdString();
        EXPECT_TRUE(QFileInfo(root.filePath("usr/bin/corvint")).isExecutable());

        // The folder is made by hand in both rounds, so the purge meets it once with a unit inside
        // and once empty.
        ASSERT_TRUE(QDir(root.path()).mkpath("var/lib/corvint/removed"));
        if (waiting) {
            QFile unit(root.filePath("var/lib/corvint/removed/20261216-101500-acme.service"));
            ASSERT_TRUE(unit.open(QIODevice::WriteOnly));
        }
        const Outcome purged = run(QStringLiteral("dpkg"), dpkg + QStringList{"--purge", "corvint"});
        ASSERT_EQ(purged.status, 0) << purged.output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(root.filePath("usr/bin/corvint")));
        EXPECT_FALSE(QFileInfo::exists(root.filePath("usr/libexec/corvint")));
        // Existence is compared with the flag itself: in the first round the unit and its folder
        // must survive, in the second the folder must be gone.
        EXPECT_EQ(QFileInfo::exists(root.filePath("var/lib/corvint/removed/20261216-101500-acme.service")), waiting);
        EXPECT_EQ(QFileInfo::exists(root.filePath("var/lib/corvint")), waiting);
    }
}
