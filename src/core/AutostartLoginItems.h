#pragma once

#include "core/StartupLoader.h"
#include "platform/AutostartEntries.h"

namespace corvint {

// Login items as the desktop's autostart entries. The user is never asked for access, so nothing is ever refused; a
// file that couldn't be written or read is named with its reason, and whether a change took is seen by reading the
// list again.
class AutostartLoginItems : public StartupLoader::LoginItemSource {
public:
    explicit AutostartLoginItems(AutostartEntries entries);

    std::optional<std::vector<StartupLoader::LoginItem>> list() override;
    StartupLoader::LoginItemChange set(const QString &path, bool on) override;
    StartupLoader::LoginItemChange remove(const QStringList &paths) override;
    // The file name: the desktop merges the user's and the system's folders by name.
    QString itemKey(const QString &path) const override;

private:
    AutostartEntries m_entries;
};

} // namespace corvint
