#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

// A stand-in for pkexec written into a temporary folder: it records the arguments it was given (NUL-separated, in
// <path>.argv) and then runs the given shell body, which decides its output and exit status.
class FakePkexec {
public:
    explicit FakePkexec(const QByteArray &body)
    {
        QFile script(path());
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$0.argv\"\n" + body + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path() const { return m_dir.filePath(QStringLiteral("pkexec")); }

    // The arguments of the last run; nothing when it never ran.
    std::optional<QStringList> recordedArguments() const
    {
        QFile record(path() + QStringLiteral(".argv"));
        if (!record.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringList arguments;
        const QByteArray all = record.readAll();
        qsizetype start = 0;
        for (qsizetype end; (end = all.indexOf('\0', start)) >= 0; start = end + 1)
            arguments << QString::fromUtf8(all.mid(start, end - start));
        return arguments;
    }

private:
    QTemporaryDir m_dir;
};
