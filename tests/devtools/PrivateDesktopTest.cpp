// scripts/with-x11.sh, the private display every windowed test and developer entry runs on.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A window manager that can't reach the display it was given ends at once; the desktop is managed anyway, and soon.
TEST(PrivateDesktopTest, AWindowManagerThatEndsAtOnceIsStartedAgain)
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    ASSERT_FALSE(openbox.isEmpty()) << "openbox is missing; run scripts/deps.sh";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Fails its first start as it does when the server isn't taking clients yet, then runs the real one.
    QFile wrapper(dir.filePath(QStringLiteral("openbox")));
    ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
    wrapper.write(QStringLiteral("#!/bin/sh\n"
                                 "echo start >>'%1/starts'\n"
                                 "[ \"$(wc -l <'%1/starts')\" -ge 2 ] || { echo 'cannot open display' >&2; exit 1; }\n"
                                 "exec '%2' \"$@\"\n")
                      .arg(dir.path(), openbox)
                      .toUtf8());
    wrapper.close();
    ASSERT_TRUE(wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcess desktop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), dir.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    desktop.setProcessEnvironment(env);
    desktop.start(QStringLiteral(CORVINT_SOURCE_DIR "/scripts/with-x11.sh"),
                  {QStringLiteral("xprop"), QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    ASSERT_TRUE(desktop.waitForFinished(120000));
    const QString said = QString::fromUtf8(desktop.readAllStandardOutput());
    const QString errors = QString::fromUtf8(desktop.readAllStandardError());
    EXPECT_EQ(desktop.exitCode(), 0) << errors.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("window id"))) << said.toStdString() << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("took no window"))) << errors.toStdString();
    QFile starts(dir.filePath(QStringLiteral("starts")));
    ASSERT_TRUE(starts.open(QIODevice::ReadOnly));
    EXPECT_EQ(starts.readAll().count('\n'), 2);
}
