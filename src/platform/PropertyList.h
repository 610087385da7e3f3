#pragma once

#include "proc/FsRoot.h"

#include <QByteArray>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <string_view>

namespace corvint {

// Property lists, XML or binary. Values become QVariant: dictionary -> QVariantMap, array -> QVariantList,
// string -> QString, integer -> qint64, real -> double, boolean -> bool, date -> QDateTime (UTC), data ->
// QByteArray, keyed-archive uid -> quint64.
namespace PropertyList {

// Property lists (and keyed archives) worth reading are small; anything larger could only be a mistake or an attack.
inline constexpr qsizetype kMaxSize = 4 * 1024 * 1024;

// Nothing when the data is not a well-formed property list.
std::optional<QVariant> fromData(const QByteArray &data);

// Nothing when the file cannot be read or is not a property list.
std::optional<QVariant> readFile(const FsRoot &root, std::string_view path);

// Nothing unless the file holds a property list whose top level is a dictionary.
std::optional<QVariantMap> readDictionary(const FsRoot &root, std::string_view path);

} // namespace PropertyList

} // namespace corvint
