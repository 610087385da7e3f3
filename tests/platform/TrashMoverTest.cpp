/*
 * Moves files and links into a trash folder below a temporary data home, then checks both halves
 * of the result: the entry under files and its record under info. Both share one name, which gets
 * a number when it is already taken. Failed moves must leave the source where it was.
 */
#include "platform/TrashMover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvint;

namespace {

void write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(TrashMover, movesFilesAndDanglingLinksUnderUniqueNames)
{
    QTemporaryDir dir;
    const QString dataHome = dir.filePath("share");
    QDir().mkpath(dataHome);
    const QString unit = dir.filePath("units/sync.service");
    QDir().mkpath(dir.filePath("units"));
    write(unit, "first");
    ASSERT_EQ(TrashMover::moveToTrash(unit, dataHome), std::nullopt);
    // The same path is trashed twice, so the second entry has to become sync.service.2.
    write(unit, "second");
    ASSERT_EQ(TrashMover::moveToTrash(unit, dataHome), std::nullopt);
    // The blank and the apostrophe stay as they are in the trashed name, but the record's path
    // must carry them as %20 and %27.
    const QString dangling = dir.filePath("units/gone service's.service");
    ASSERT_TRUE(QFile::link("/nonexistent/target", dangling));
    ASSERT_EQ(TrashMover::moveToTrash(dangling, dataHome), std::nullopt);

    const QString files = dataHome + "/Trash/files/";
    EXPECT_EQ(read(files + "sync.service"), "first");
    EXPECT_EQ(read(files + "sync.service.2"), "second");
    // QFileInfo::exists follows a link and would call a dangling one absent, so the link itself is
    // asked for.
    EXPECT_TRUE(QFileInfo(files + "gone service's.service").isSymLink());
    EXPECT_FALSE(QFileInfo::exists(unit));
    EXPECT_FALSE(QFileInfo(dangling).isSymLink());
    const QByteArray info = read(dataHome + "/Trash/info/sync.service.2.trashinfo");
    // The record keeps the original path, without the number added to the trashed name.
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + QFile::encodeName(unit) + "\nDeletionDate="))
        << info.constData();
    EXPECT_TRUE(read(dataHome + "/Trash/info/gone service's.service.trashinfo").contains("gone%20service%27s.service"));
    EXPECT_EQ(QFileInfo(dataHome + "/Trash/files").permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST(TrashMover, neverReplacesAndFailsPlainlyWithoutATrash)
{
    QTemporaryDir dir;
    const QString dataHome = dir.filePath("share");
    QDir().mkpath(dataHome + "/Trash/files");
    // This entry has no record, so a free name under info isn't enough: the name under files must
    // be free too.
    write(dataHome + "/Trash/files/a.service", "stray");
    const QString unit = dir.filePath("a.service");
    write(unit, "mine");
    ASSERT_EQ(TrashMover::moveToTrash(unit, dataHome), std::nullopt);
    EXPECT_EQ(read(dataHome + "/Trash/files/a.service"), "stray");
    EXPECT_EQ(read(dataHome + "/Trash/files/a.service.2"), "mine");

    write(unit, "again");
    // A data home that doesn't exist makes the move fail.
    EXPECT_NE(TrashMover::moveToTrash(unit, dir.filePath("missing")), std::nullopt);
    EXPECT_NE(TrashMover::moveToTrash(dir.filePath("nothing.service"), dataHome), std::nullopt);
    EXPECT_EQ(read(unit), "again");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("files")));
}
