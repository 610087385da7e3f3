/*
 * Presents AutostartEntries as the login item source of the startup loader. Each method forwards
 * to m_entries and reports failures as text.
 */
#include "core/AutostartLoginItems.h"

#include "platform/TrashMover.h"

#include <QFileInfo>

namespace corvint {

AutostartLoginItems::AutostartLoginItems(AutostartEntries entries) : m_entries(std::move(entries))
{}

std::optional<std::vector<StartupLoader::LoginItem>> AutostartLoginItems::list()
{
    // The result holds a list even when there are no entries, so no caller sees a missing one from
    // here.
    std::vector<StartupLoader::LoginItem> items;
    for (const AutostartEntries::Entry &entry : m_entries.list())
        items.push_back(StartupLoader::LoginItem{entry.name, entry.path, std::nullopt, entry.program});
    return items;
}

StartupLoader::LoginItemChange AutostartLoginItems::set(const QString &path, bool on)
{
    return {false, m_entries.setEnabled(path, on)};
}

StartupLoader::LoginItemChange AutostartLoginItems::remove(const QStringList &paths)
{
    // Looked up once, so every file of this call goes to the same trash.
    const QString dataHome = TrashMover::standardDataHome();
    QStringList errors;
    for (const QString &path : paths) {
        // A failure doesn't stop the loop: the remaining paths are still tried, and the reasons
        // are joined into one message.
        if (const auto error =
                m_entries.remove(path, [&](const QString &file) { return TrashMover::moveToTrash(file, dataHome); }))
            errors << *error;
    }
    if (errors.isEmpty())
        return {};
    return {false, errors.join(QStringLiteral("; "))};
}

QString AutostartLoginItems::itemKey(const QString &path) const
{
    return QFileInfo(path).fileName();
}

} // namespace corvint
