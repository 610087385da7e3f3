#pragma once

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace corvint::test {

// A copy of a built program that another user can run: the build folder may sit in a folder only its owner can
// enter (a home folder, a mktemp -d). The copy and its folder belong to whoever runs the test and only they may
// write them, as a trusted program's must. Removed with the object.
class ReachableCopy {
public:
    explicit ReachableCopy(const QString &program) : m_path(m_dir.filePath(QFileInfo(program).fileName()))
    {
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
        if (!m_dir.isValid() || !QFile::setPermissions(m_dir.path(), open) || !QFile::copy(program, m_path) ||
            !QFile::setPermissions(m_path, open))
            m_path.clear();
    }

    // Empty when the copy could not be made.
    const QString &path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace corvint::test
