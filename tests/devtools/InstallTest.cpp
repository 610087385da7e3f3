// `cmake --install` of this build into a temporary prefix, and the Debian package made from the same rules.
#include "core/Product.h"
#include "platform/DesktopEntries.h"
#include "platform/LoginItem.h"
#include "updates/DebianPackage.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvint;

namespace {

struct Outcome {
    int status = -1;
    QString output;
};

Outcome run(const QString &program, const QStringList &arguments, int ms = 120000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Outcome result;
    if (!process.waitForFinished(ms))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

const QString id = QStringLiteral("com.brackenloft.corvint");

} // namespace

TEST(InstallTest, InstallsProgramEntryAndIcons)
{
    ASSERT_EQ(Product::bundleID(), id);
    QTemporaryDir dir;
    const QString prefix = dir.filePath("prefix");
    const Outcome install = run(QStringLiteral(CORVINT_CMAKE), {"--install", CORVINT_BINARY_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.output.toStdString();

    for (const char *program : {"corvint", "corvint-top", "corvint-nettop", "corvint-launchctl", "corvint-procctl"})
        EXPECT_TRUE(QFileInfo(prefix + "/bin/" + program).isExecutable()) << program;

    const QString entry = prefix + "/share/applications/" + id + ".desktop";
    ASSERT_TRUE(QFile::exists(entry));
    const Outcome validate = run(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(validate.status, 0) << "desktop-file-validate (desktop-file-utils) on the entry: "
                                  << validate.output.toStdString();
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("\nExec=" + QDir(prefix).canonicalPath() + "/bin/corvint\n") ||
                text.contains("\nExec=" + prefix + "/bin/corvint\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\nIcon=" + id + "\n"));
    EXPECT_TRUE(text.contains("\nStartupWMClass=Corvint\n"));

    for (const int side : {16, 32, 64, 128, 256, 512}) {
        const QImage icon(QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/%3.png").arg(prefix).arg(side).arg(id));
        EXPECT_EQ(icon.size(), QSize(side, side)) << side;
    }
    EXPECT_TRUE(QSvgRenderer(prefix + "/share/icons/hicolor/scalable/apps/" + id + ".svg").isValid());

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
    const Outcome pack =
        run(QStringLiteral(CORVINT_CPACK),
            {"-G", "DEB", "--config", CORVINT_BINARY_DIR "/CPackConfig.cmake", "-B", dir.path()}, 300000);
    ASSERT_EQ(pack.status, 0) << pack.output.toStdString();
    const QString deb = dir.filePath("Corvint-" + Product::version() + ".deb");
    ASSERT_TRUE(QFile::exists(deb)) << QDir(dir.path()).entryList().join(' ').toStdString();

    const Outcome fields = run(QStringLiteral("dpkg-deb"), {"-f", deb, "Package", "Version", "Depends"});
    ASSERT_EQ(fields.status, 0) << fields.output.toStdString();
    EXPECT_TRUE(fields.output.contains("Package: corvint\n"));
    EXPECT_TRUE(fields.output.contains("Version: " + Product::version() + "\n"));
    for (const char *dependency : {"libqt6widgets6", "libqt6svg6", "breeze-icon-theme", "fonts-dejavu-core"})
        EXPECT_TRUE(fields.output.contains(dependency)) << dependency << " in " << fields.output.toStdString();
    EXPECT_FALSE(fields.output.contains("trayer")) << "test packages stay out";
    QFile package(deb);
    ASSERT_TRUE(package.open(QIODevice::ReadOnly));
    EXPECT_EQ(DebianPackage::control(package.readAll()),
              std::optional(DebianControl{Product::packageName(), Product::version()}))
        << "the updater reads the name and version CPack writes";

    const Outcome contents = run(QStringLiteral("dpkg-deb"), {"-c", deb});
    ASSERT_EQ(contents.status, 0);
    for (const QString &path :
         {QStringLiteral("./usr/bin/corvint"), QStringLiteral("./usr/bin/corvint-top"),
          QStringLiteral("./usr/bin/corvint-nettop"), QStringLiteral("./usr/bin/corvint-launchctl"),
          QStringLiteral("./usr/bin/corvint-procctl"), "./usr/share/applications/" + id + ".desktop",
          "./usr/share/icons/hicolor/256x256/apps/" + id + ".png",
          "./usr/share/icons/hicolor/scalable/apps/" + id + ".svg"})
        EXPECT_TRUE(contents.output.contains(" " + path + "\n")) << path.toStdString();

    const QString unpacked = dir.filePath("unpacked");
    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {"-x", deb, unpacked}).status, 0);
    QFile entry(unpacked + "/usr/share/applications/" + id + ".desktop");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("\nExec=/usr/bin/corvint\n"));
}
