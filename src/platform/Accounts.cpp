/*
 * Turns an account name into its uid, from the digits themselves or through a cached lookup in the
 * user database.
 */
#include "platform/Accounts.h"

#include <QHash>
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace corvint::Accounts {

std::optional<std::uint32_t> uid(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    if (std::all_of(name.begin(), name.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        bool fits = false;
        const uint number = name.toUInt(&fits);
        // A number beyond 32 bits, such as 4294967296, gives none.
        return fits ? std::optional<std::uint32_t>(number) : std::nullopt;
    }

    static std::mutex lock;
    static QHash<QString, std::optional<std::uint32_t>> known;
    {
        // The lock isn't held during the lookup below, so a slow user database doesn't hold up
        // names already cached.
        const std::lock_guard guard(lock);
        if (const auto found = known.constFind(name); found != known.constEnd())
            return *found;
    }
    std::optional<std::uint32_t> result;
    const QByteArray encoded = name.toLocal8Bit();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(std::size_t(size > 0 ? size : 4096));
    passwd entry{};
    passwd *found = nullptr;
    int error;
    // ERANGE means the buffer was too small: it doubles, from 4096 to 8192 and so on, until it
    // reaches 1 MiB.
    while ((error = ::getpwnam_r(encoded.constData(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error == 0 && found != nullptr)
        result = std::uint32_t(found->pw_uid);
    const std::lock_guard guard(lock);
    // A none is cached too.
    known.insert(name, result);
    return result;
}

} // namespace corvint::Accounts
