// Login items and the record of the ones switched off here.

#include "core/StartupLoader.h"

#include "core/StartupNaming.h"
#include "platform/PlatformWords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvint::StartupLoader {

namespace {

// Six reads with a wait before each but the first make five waits of 0.5, so setLoginItem sleeps
// for at most 2.5 seconds.
constexpr int kConfirmReads = 6;
constexpr double kConfirmInterval = 0.5;
// Masks the disposition bit that becomes the allowed flag: a disposition of 3 gives true, and 1
// gives false.
constexpr quint64 kAllowedBit = 2;

// Both paths go through loginItemKey, so two spellings that share a key count as the same item. A
// list that couldn't be read counts as not holding the path.
bool listHolds(const std::optional<std::vector<LoginItem>> &items, const QString &path, const Environment &environment)
{
    if (!items)
        return false;
    const QString key = loginItemKey(path, environment);
    return std::any_of(items->begin(), items->end(),
                       [&](const LoginItem &item) { return loginItemKey(item.path, environment) == key; });
}

// The failure of a change: what the system didn't let happen, then the source's own reason when it gave one (the
// file that couldn't be written), then where the user can do it instead.
ActionError changeFailed(const QString &what, const LoginItemChange &change, const QString &instead)
{
    QString text = PlatformWords::apply(what);
    // The source's reason is added outside PlatformWords::apply, so it appears exactly as it was
    // given.
    if (change.error)
        text += u' ' + *change.error + u'.';
    return ActionError::failed(text + u' ' + PlatformWords::apply(instead));
}

} // namespace

// Guards the read, change and write of the switched-off record. disabledLoginItems and
// saveDisabledLoginItems don't lock it themselves, so code that reads the record in order to save
// it must hold it throughout. It isn't recursive: locking it twice on one thread is an error.
std::mutex &recordMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Accepts all or nothing: one malformed element rejects the whole text. An empty array is valid
// and gives an empty list, which differs from no value.
std::optional<std::vector<LoginItem>> decodeLoginItems(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    std::vector<LoginItem> items;
    for (const QJsonValue &element : document.array()) {
        const QJsonObject object = element.toObject();
        const QJsonValue name = object.value(QStringLiteral("name"));
        const QJsonValue path = object.value(QStringLiteral("path"));
        const QJsonValue allowed = object.value(QStringLiteral("allowed"));
        // The allowed key may be absent or null, and both leave the field unset. Any other type
        // that isn't a boolean rejects the text.
        if (!element.isObject() || !name.isString() || !path.isString() ||
            !(allowed.isUndefined() || allowed.isNull() || allowed.isBool()))
            return std::nullopt;
        LoginItem item{name.toString(), path.toString(), std::nullopt, std::nullopt};
        if (allowed.isBool())
            item.allowed = allowed.toBool();
        items.push_back(std::move(item));
    }
    return items;
}

// Writes allowed only when it is set, so an unset flag is still unset after decodeLoginItems. The
// last field of LoginItem isn't written, and decoding leaves it empty.
QString encodeLoginItems(const std::vector<LoginItem> &items)
{
    QJsonArray array;
    for (const LoginItem &item : items) {
        QJsonObject object{{QStringLiteral("name"), item.name}, {QStringLiteral("path"), item.path}};
        if (item.allowed)
            object.insert(QStringLiteral("allowed"), *item.allowed);
        array.append(object);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// No reader, no stored text and text that doesn't decode all give an empty list, so callers
// needn't tell them apart.
std::vector<LoginItem> disabledLoginItems(const Environment &environment)
{
    const std::optional<QString> text = environment.readRecord ? environment.readRecord() : std::nullopt;
    if (!text)
        return {};
    return decodeLoginItems(*text).value_or(std::vector<LoginItem>{});
}

void saveDisabledLoginItems(const std::vector<LoginItem> &items, const Environment &environment)
{
    if (environment.writeRecord)
        environment.writeRecord(encodeLoginItems(items));
}

// The form in which paths are compared. Without a login item source the path is its own key, and
// the comparison is then exact.
QString loginItemKey(const QString &path, const Environment &environment)
{
    return environment.loginItems ? environment.loginItems->itemKey(path) : path;
}

// The background item database comes first, and the source's list is used only when there is no
// database. No value means the items couldn't be read, while an empty list means there are none.
std::optional<std::vector<LoginItem>> currentLoginItems(const Environment &environment)
{
    const auto database = environment.database ? environment.database() : std::nullopt;
    if (!database)
        return environment.loginItems ? environment.loginItems->list() : std::nullopt;
    std::vector<LoginItem> items;
    for (const BackgroundItemRecord &record : database->openAtLogin()) {
        if (!record.path)
            continue;
        QString path = *record.path;
        // Drops one trailing slash, so a record for /Applications/Foo.app/ yields the same path as
        // /Applications/Foo.app.
        if (path.endsWith(u'/'))
            path.chop(1);
        items.push_back(
            LoginItem{record.name.value_or(QString()), path, bool(record.disposition & kAllowedBit), std::nullopt});
    }
    return items;
}

// Prefers the app found at the path. Otherwise it builds one without a bundle ID, taking the name
// from the path if the item has none.
InstalledApp loginApp(const LoginItem &item, const Environment &environment)
{
    if (environment.appAt) {
        if (auto app = environment.appAt(item.path))
            return *app;
    }
    return InstalledApp{item.path, item.name.isEmpty() ? StartupNaming::appName(item.path) : item.name, std::nullopt};
}

// Asks the source for the change, waits until the list shows it, and only then updates the record
// of items switched off here. A refused or unconfirmed change leaves that record untouched.
ActionResult setLoginItem(const QString &name, const QString &path, bool on, const Environment &environment)
{
    if (!environment.loginItems)
        return ActionError::failed(PlatformWords::apply(QStringLiteral("macOS didn't let Corvint change ") + name +
                                                        QStringLiteral(". Switch it in System Settings > General > ") +
                                                        environment.paneName + u'.'));
    const LoginItemChange change = environment.loginItems->set(path, on);
    if (change.denied)
        return ActionError::failed(PlatformWords::apply(
            QStringLiteral("Corvint isn't allowed to use System Events. Turn it on in System Settings > Privacy & "
                           "Security > Automation, or switch ") +
            name + QStringLiteral(" in General > ") + environment.paneName + u'.'));
    // The list decides, not the reply from set: an error in the reply is reported only if the
    // wanted state never shows up. The first read comes at once and the loop ends at the first
    // match, so a quick change costs no wait.
    bool confirmed = false;
    for (int read = 0; read < kConfirmReads && !confirmed; ++read) {
        if (read > 0 && environment.sleep)
            environment.sleep(kConfirmInterval);
        confirmed = listHolds(currentLoginItems(environment), path, environment) == on;
    }
    if (!confirmed)
        return changeFailed(QStringLiteral("macOS didn't let Corvint change ") + name + u'.', change,
                            QStringLiteral("Switch it in System Settings > General > ") + environment.paneName + u'.');
    // Taken after the polling, so other threads aren't held up by its waits. It covers both the
    // read and the save; otherwise two changes at once could each write back a list without the
    // other's entry.
    std::lock_guard lock(recordMutex());
    std::vector<LoginItem> record = disabledLoginItems(environment);
    const QString key = loginItemKey(path, environment);
    // Erasing first keeps one entry per item even when it is switched off twice. Switching on
    // needs nothing more than this erase.
    std::erase_if(record, [&](const LoginItem &item) { return loginItemKey(item.path, environment) == key; });
    if (!on)
        record.push_back(LoginItem{name, path, std::nullopt, std::nullopt});
    saveDisabledLoginItems(record, environment);
    return {};
}

// Removes the items that are listed, drops the given paths from the record, and then reads the
// list again to name those still there. The two lists are parallel, with a path and its name at
// the same index.
ActionResult removeLoginItems(const QStringList &paths, const QStringList &names, const Environment &environment)
{
    const auto current = currentLoginItems(environment);
    // Only paths that are listed now are sent for removal. If none are, the source isn't called,
    // but the record is still cleaned below.
    QStringList present;
    for (const QString &path : paths) {
        if (listHolds(current, path, environment))
            present << path;
    }
    LoginItemChange change;
    if (!present.isEmpty() && environment.loginItems)
        change = environment.loginItems->remove(present);
    if (change.denied)
        return ActionError::failed(PlatformWords::apply(QStringLiteral(
            "Corvint isn't allowed to use System Events. Turn it on in System Settings > Privacy & Security > "
            "Automation.")));
    {
        // The inner block ends the lock before the list is read again, so that read doesn't keep
        // others waiting.
        std::lock_guard lock(recordMutex());
        std::vector<LoginItem> record = disabledLoginItems(environment);
        std::erase_if(record, [&](const LoginItem &item) { return paths.contains(item.path); });
        saveDisabledLoginItems(record, environment);
    }
    const auto after = currentLoginItems(environment);
    QStringList still;
    // Stops at the shorter list, so lists of unequal length can't be indexed past their end.
    for (qsizetype i = 0; i < std::min(paths.size(), names.size()); ++i) {
        if (listHolds(after, paths[i], environment))
            still << names[i];
    }
    if (still.isEmpty())
        return {};
    return changeFailed(QStringLiteral("macOS didn't let Corvint remove ") + still.join(QStringLiteral(", ")) + u'.',
                        change,
                        QStringLiteral("Remove it in System Settings > General > ") + environment.paneName + u'.');
}

} // namespace corvint::StartupLoader
