#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

// A stand-in for a command-line tool, written into a temporary folder. Every run records its arguments; the answer
// is the one registered for the longest leading part of the arguments (joined by blanks), else nothing and status 0.
class FakeTool {
public:
    explicit FakeTool(const QString &name = QStringLiteral("tool")) : m_name(name)
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("runs"));
        QDir(m_dir.path()).mkpath(QStringLiteral("answers"));
        QFile script(path());
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write(R"SH(#!/bin/sh
dir=$(dirname "$0")
n=0
[ -e "$dir/count" ] && n=$(cat "$dir/count")
n=$((n + 1))
echo "$n" > "$dir/count"
printf '%s\0' "$@" > "$dir/runs/$n"
key="$*"
while :; do
  for f in "$dir"/answers/*.key; do
    [ -e "$f" ] || continue
    if [ "$(cat "$f")" = "$key" ]; then
      base=${f%.key}
      [ -e "$base.sleep" ] && sleep "$(cat "$base.sleep")"
      cat "$base.out"
      exit "$(cat "$base.status")"
    fi
  done
  [ -z "$key" ] && break
  case "$key" in *" "*) key=${key% *} ;; *) key="" ;; esac
done
exit 0
)SH");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }

    QString path() const { return m_dir.filePath(m_name); }
    QString folder() const { return m_dir.path(); }

    // The answer to every run whose arguments begin with `key` (words joined by single blanks; "" = any run).
    void answer(const QString &key, const QByteArray &output, int status = 0, int sleepSeconds = 0)
    {
        const QString base = m_dir.filePath(QStringLiteral("answers/") + QString::number(++m_answers));
        write(base + QStringLiteral(".key"), key.toUtf8());
        write(base + QStringLiteral(".out"), output);
        write(base + QStringLiteral(".status"), QByteArray::number(status));
        if (sleepSeconds > 0)
            write(base + QStringLiteral(".sleep"), QByteArray::number(sleepSeconds));
    }

    // The arguments of every run so far, oldest first.
    std::vector<QStringList> runs() const
    {
        std::vector<QStringList> all;
        for (int n = 1;; ++n) {
            QFile record(m_dir.filePath(QStringLiteral("runs/") + QString::number(n)));
            if (!record.open(QIODevice::ReadOnly))
                return all;
            QStringList arguments;
            const QByteArray bytes = record.readAll();
            qsizetype start = 0;
            for (qsizetype end; (end = bytes.indexOf('\0', start)) >= 0; start = end + 1)
                arguments << QString::fromUtf8(bytes.mid(start, end - start));
            all.push_back(arguments);
        }
    }

private:
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    QTemporaryDir m_dir;
    QString m_name;
    int m_answers = 0;
};
