#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QtDebug>

namespace corvint {

namespace {

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray data = device.readAll();
    if (data.trimmed().isEmpty())
        return true;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    map = doc.object().toVariantMap();
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    const QByteArray data = QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Indented);
    return device.write(data) == data.size();
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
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

SettingsStore::SettingsStore(const QString &filePath)
    : m_path(filePath), m_settings(std::make_unique<QSettings>(filePath, jsonFormat()))
{
    m_settings->setFallbacksEnabled(false);
}

SettingsStore::~SettingsStore() = default;

bool SettingsStore::isReadable() const
{
    return m_settings->status() != QSettings::FormatError;
}

std::optional<QVariant> SettingsStore::object(const QString &key) const
{
    if (!m_settings->contains(key))
        return std::nullopt;
    return m_settings->value(key);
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
    if (!isReadable() && !m_unreadableKept) {
        // The next sync replaces the file with what this store holds; keep what the user had.
        const QString kept = m_path + QStringLiteral(".unreadable");
        QFile::remove(kept);
        if (QFile::copy(m_path, kept))
            qWarning("Settings file %s is not a JSON object; kept as %s", qPrintable(m_path), qPrintable(kept));
        m_unreadableKept = true;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_settings->setValue(key, value);
    m_settings->sync();
}

void SettingsStore::remove(const QString &key)
{
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
    m_settings->sync();
}

} // namespace corvint
