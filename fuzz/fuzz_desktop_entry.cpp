#include "FuzzCheck.h"

#include "platform/DesktopEntryFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

using namespace corvint;

namespace {

void checkExec(const QString &exec)
{
    const auto argv = DesktopEntryFile::splitExec(exec);
    if (argv)
        FUZZ_CHECK(!argv->isEmpty());
    // Without quotes or escapes the rules come down to splitting at blanks.
    for (const QChar c : exec) {
        if (c == u'"' || c == u'\'' || c == u'\\')
            return;
    }
    QStringList words;
    QString word;
    for (const QChar c : exec + u' ') {
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (!word.isEmpty())
                words << word;
            word.clear();
        } else {
            word += c;
        }
    }
    FUZZ_CHECK(words.isEmpty() ? !argv : argv && *argv == words);
}

} // namespace

// The bytes as a desktop entry file (in a locale that tries every kind of Name[..] key), and as an Exec value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto entry = DesktopEntryFile::parse(bytes, QStringLiteral("de_DE.UTF-8@euro"))) {
        FUZZ_CHECK(!entry->name.isEmpty());
        FUZZ_CHECK(entry->id.isEmpty() && entry->filePath.isEmpty() && entry->programs.isEmpty());
        checkExec(entry->exec);
    }
    checkExec(QString::fromUtf8(bytes));
    return 0;
}
