#include "platform/SettingsStore.h"

#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <mutex>

namespace corvint {

namespace {

// Settings are a few kilobytes; a file far larger is no settings file of ours.
constexpr OutsideFile::Limits kLimits{4 * 1024 * 1024};

// What a file was when last read or written: its identity, size and time, or nothing when there was none.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    qint64 modified = 0;

    bool operator==(const Stamp &) const = default;
};

std::optional<Stamp> stampOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return Stamp{info.st_dev, info.st_ino, info.st_size,
                 qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec)};
}

bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool textIsTrue(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    while (i < text.size() && text[i] == u'0')
        ++i;
    if (i == text.size())
        return false;
    const QChar c = text[i];
    return c == u'y' || c == u'Y' || c == u't' || c == u'T' || (c >= u'1' && c <= u'9');
}

} // namespace

QString SettingsStore::standardPath(const QString &name)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/corvint/") + name + QStringLiteral(".json");
}

// One file's values, shared by every store of it; the lock guards all of it.
struct SettingsStore::File {
    QString path;
    std::mutex lock;
    QVariantMap values;
    bool readable = true;
    bool unreadableKept = false;
    // The bytes of a file that is not a JSON object, to keep; none for one that was refused unread.
    std::optional<QByteArray> unreadableBytes;
    std::optional<Stamp> stamp;
    bool loaded = false;

    // Reads the file again when it changed since it was last read or written.
    void refresh()
    {
        const std::optional<Stamp> now = stampOf(path);
        if (loaded && now == stamp)
            return;
        loaded = true;
        stamp = now;
        values.clear();
        readable = true;
        unreadableKept = false;
        unreadableBytes.reset();
        RegularFile::Refusal why = RegularFile::Refusal::none;
        const std::optional<QByteArray> data = RegularFile::read(path, kLimits, &why);
        if (!data) {
            readable = why == RegularFile::Refusal::missing;
            return;
        }
        if (data->trimmed().isEmpty())
            return;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(*data, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            readable = false;
            unreadableBytes = *data;
            return;
        }
        values = doc.object().toVariantMap();
    }

    // The next write replaces the file with what this store holds; keep what the user had.
    void keepUnreadable()
    {
        if (readable || unreadableKept)
            return;
        unreadableKept = true;
        const QString kept = path + QStringLiteral(".unreadable");
        // A file that was read is copied; one that was refused unread (a pipe, a device, a huge file) is moved aside
        // as it is.
        const bool done = unreadableBytes ? !RegularFile::write(kept, *unreadableBytes)
                                          : std::rename(QFile::encodeName(path).constData(),
                                                        QFile::encodeName(kept).constData()) == 0;
        if (done)
            qWarning("Settings file %s is not a JSON object; kept as %s", qPrintable(path), qPrintable(kept));
    }

    void save()
    {
        keepUnreadable();
        const QByteArray data = QJsonDocument(QJsonObject::fromVariantMap(values)).toJson(QJsonDocument::Indented);
        // A settings file the user keeps elsewhere, behind a link, is written where it is kept.
        if (const auto error = RegularFile::write(path, data, RegularFile::AtLink::writeTarget)) {
            qWarning("%s", qPrintable(*error));
        } else {
            readable = true;
            unreadableBytes.reset();
        }
        stamp = stampOf(path);
    }

    static std::shared_ptr<File> of(const QString &path)
    {
        static std::mutex registryLock;
        static std::map<QString, std::weak_ptr<File>> registry;
        std::lock_guard guard(registryLock);
        std::shared_ptr<File> file = registry[path].lock();
        if (!file) {
            file = std::make_shared<File>();
            file->path = path;
            registry[path] = file;
        }
        return file;
    }
};

SettingsStore::SettingsStore(const QString &filePath) : m_path(filePath), m_file(File::of(filePath))
{
    std::lock_guard guard(m_file->lock);
    m_file->refresh();
}

SettingsStore::~SettingsStore() = default;

bool SettingsStore::isReadable() const
{
    std::lock_guard guard(m_file->lock);
    return m_file->readable;
}

std::optional<QVariant> SettingsStore::object(const QString &key) const
{
    std::lock_guard guard(m_file->lock);
    const auto it = m_file->values.constFind(key);
    if (it == m_file->values.cend())
        return std::nullopt;
    return *it;
}

bool SettingsStore::boolValue(const QString &key) const
{
    const auto value = object(key);
    if (!value)
        return false;
    if (value->typeId() == QMetaType::Bool)
        return value->toBool();
    if (isNumber(*value))
        return value->toDouble() != 0;
    if (isText(*value))
        return textIsTrue(value->toString());
    return false;
}

std::optional<bool> SettingsStore::strictBool(const QString &key) const
{
    const auto value = object(key);
    if (!value || value->typeId() != QMetaType::Bool)
        return std::nullopt;
    return value->toBool();
}

std::optional<QString> SettingsStore::string(const QString &key) const
{
    const auto value = object(key);
    if (!value || !isText(*value))
        return std::nullopt;
    return value->toString();
}

std::optional<QStringList> SettingsStore::stringList(const QString &key) const
{
    const auto value = object(key);
    if (!value)
        return std::nullopt;
    if (value->typeId() == QMetaType::QStringList)
        return value->toStringList();
    if (value->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList list;
    for (const QVariant &element : value->toList()) {
        if (!isText(element))
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

void SettingsStore::set(const QString &key, const QVariant &value)
{
    std::lock_guard guard(m_file->lock);
    // Whatever was changed in the file by hand since it was read stays, with this value added.
    m_file->refresh();
    m_file->values.insert(key, value);
    m_file->save();
}

void SettingsStore::remove(const QString &key)
{
    std::lock_guard guard(m_file->lock);
    m_file->refresh();
    if (m_file->values.remove(key) == 0)
        return;
    m_file->save();
}

} // namespace corvint
