#include "core/AutostartLoginItems.h"

#include "platform/TrashMover.h"

namespace corvint {

AutostartLoginItems::AutostartLoginItems(AutostartEntries entries) : m_entries(std::move(entries))
{}

std::optional<std::vector<StartupLoader::LoginItem>> AutostartLoginItems::list()
{
    std::vector<StartupLoader::LoginItem> items;
    for (const AutostartEntries::Entry &entry : m_entries.list())
        items.push_back(StartupLoader::LoginItem{entry.name, entry.path, std::nullopt, entry.program});
    return items;
}

bool AutostartLoginItems::set(const QString &path, bool on)
{
    m_entries.setEnabled(path, on);
    return false;
}

bool AutostartLoginItems::remove(const QStringList &paths)
{
    const QString dataHome = TrashMover::standardDataHome();
    for (const QString &path : paths)
        m_entries.remove(path, [&](const QString &file) { return TrashMover::moveToTrash(file, dataHome); });
    return false;
}

} // namespace corvint
