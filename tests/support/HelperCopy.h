#pragma once

#include <QFile>
#include <QTemporaryDir>

namespace corvint::test {

// A copy of one of the build's helper programs in a temporary folder of the test's own, for the checks that root may
// run it: every folder above it is the system's (/, the temporary folder) or the test's, whatever folders the
// checkout lies under. Made once per test program; empty when it can't be.
inline QString helperCopy(const QString &name)
{
    static QTemporaryDir folder;
    // Open to all, written by none but the test, as a program folder is: a test may look at it as another user.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                             QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString copy = folder.filePath(name);
    if (!QFile::exists(copy) && !QFile::copy(QStringLiteral(CORVINT_BINARY_DIR "/src/app/") + name, copy))
        return {};
    return copy;
}

} // namespace corvint::test
