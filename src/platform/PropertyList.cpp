#include "platform/PropertyList.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QVariantList>

#include <plist/plist.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace corvint::PropertyList {

namespace {

// Property lists worth reading are small; refuse anything that could only be a mistake or an attack.
constexpr qsizetype kMaxSize = 16 * 1024 * 1024;
// Nesting beyond this is refused rather than risking the stack.
constexpr int kMaxDepth = 64;

struct PlistFree {
    void operator()(void *p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

struct MallocFree {
    void operator()(char *p) const { std::free(p); }
};
using CString = std::unique_ptr<char, MallocFree>;

// Reads a big-endian unsigned number of `size` bytes at `at`; false when it does not fit in the data.
bool readNumber(const QByteArray &data, quint64 at, unsigned size, quint64 &out)
{
    if (size == 0 || size > 8 || at > static_cast<quint64>(data.size()) || size > data.size() - at)
        return false;
    out = 0;
    for (unsigned i = 0; i < size; ++i)
        out = (out << 8) | static_cast<unsigned char>(data[static_cast<qsizetype>(at + i)]);
    return true;
}

// The count of a binary object whose marker is at `at`: the low nibble, or an integer object after the marker when
// the nibble is 15. `body` is where the object's contents begin.
bool readCount(const QByteArray &data, quint64 at, quint64 &count, quint64 &body)
{
    quint64 marker = 0;
    if (!readNumber(data, at, 1, marker))
        return false;
    count = marker & 0xF;
    body = at + 1;
    if (count != 0xF)
        return true;
    quint64 intMarker = 0;
    if (!readNumber(data, at + 1, 1, intMarker) || (intMarker >> 4) != 0x1 || (intMarker & 0xF) > 3)
        return false;
    const unsigned size = 1u << (intMarker & 0xF);
    body = at + 2 + size;
    return readNumber(data, at + 2, size, count);
}

// This libplist aborts the process when a dictionary key holds a NUL character, which only a UTF-16 key of a
// binary list can. Such a list is refused before it is parsed.
bool binaryKeysAreSafe(const QByteArray &data)
{
    constexpr qsizetype kTrailer = 32;
    if (data.size() < 8 + kTrailer)
        return true; // too short for the parser to accept
    const quint64 trailer = static_cast<quint64>(data.size() - kTrailer);
    quint64 offsetSize = 0, refSize = 0, objects = 0, table = 0;
    if (!readNumber(data, trailer + 6, 1, offsetSize) || !readNumber(data, trailer + 7, 1, refSize) ||
        !readNumber(data, trailer + 8, 8, objects) || !readNumber(data, trailer + 24, 8, table))
        return false;
    if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8 || objects == 0 || table >= trailer ||
        objects > (trailer - table) / offsetSize)
        return false;

    const auto objectAt = [&](quint64 index, quint64 &offset) {
        return index < objects && readNumber(data, table + index * offsetSize, unsigned(offsetSize), offset);
    };
    for (quint64 i = 0; i < objects; ++i) {
        quint64 offset = 0, marker = 0, count = 0, keys = 0;
        if (!objectAt(i, offset) || !readNumber(data, offset, 1, marker) || (marker >> 4) != 0xD)
            continue;
        if (!readCount(data, offset, count, keys) || count > static_cast<quint64>(data.size()) / refSize)
            return false;
        for (quint64 k = 0; k < count; ++k) {
            quint64 ref = 0, keyOffset = 0, keyMarker = 0, units = 0, text = 0;
            if (!readNumber(data, keys + k * refSize, unsigned(refSize), ref) || !objectAt(ref, keyOffset) ||
                !readNumber(data, keyOffset, 1, keyMarker))
                return false;
            if ((keyMarker >> 4) != 0x6)
                continue;
            if (!readCount(data, keyOffset, units, text) || units > static_cast<quint64>(data.size()) / 2)
                return false;
            for (quint64 u = 0; u < units; ++u) {
                quint64 unit = 0;
                if (!readNumber(data, text + 2 * u, 2, unit) || unit == 0)
                    return false;
            }
        }
    }
    return true;
}

std::optional<QVariant> convert(plist_t node, int depth)
{
    if (!node || depth > kMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it)
            return std::nullopt;
        std::optional<QVariant> result;
        for (;;) {
            char *rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &rawKey, &value);
            const CString key(rawKey);
            if (!value)
                break;
            auto converted = convert(value, depth + 1);
            if (!converted) {
                std::free(it);
                return std::nullopt;
            }
            map.insert(QString::fromUtf8(key ? key.get() : ""), std::move(*converted));
        }
        std::free(it);
        return QVariant(map);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(static_cast<qsizetype>(n));
        for (uint32_t i = 0; i < n; ++i) {
            auto converted = convert(plist_array_get_item(node, i), depth + 1);
            if (!converted)
                return std::nullopt;
            list.append(std::move(*converted));
        }
        return QVariant(list);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        const char *s = plist_get_string_ptr(node, &length);
        if (!s)
            return QVariant(QString());
        if (length > static_cast<uint64_t>(std::numeric_limits<qsizetype>::max()))
            return std::nullopt;
        return QVariant(QString::fromUtf8(s, static_cast<qsizetype>(length)));
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        // This libplist keeps every integer, negative ones included, as 64 raw bits.
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return QVariant(static_cast<qint64>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Seconds since 2001-01-01 00:00 UTC.
        constexpr qint64 kEpoch2001 = 978307200;
        const qint64 ms = (kEpoch2001 + sec) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *d = plist_get_data_ptr(node, &length);
        if (length > static_cast<uint64_t>(std::numeric_limits<qsizetype>::max()))
            return std::nullopt;
        return QVariant(QByteArray(d, d ? static_cast<qsizetype>(length) : 0));
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return QVariant(static_cast<quint64>(u));
    }
    case PLIST_NONE:
        break;
    }
    return std::nullopt;
}

} // namespace

std::optional<QVariant> fromData(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > kMaxSize)
        return std::nullopt;
    if (data.startsWith("bplist00") && !binaryKeysAreSafe(data))
        return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &raw);
    const PlistPtr root(raw);
    return convert(root.get(), 0);
}

std::optional<QVariant> readFile(const FsRoot &root, std::string_view path)
{
    struct stat st {};
    if (::stat(root.path(path).c_str(), &st) == 0 && st.st_size > kMaxSize)
        return std::nullopt;
    std::string bytes;
    if (!root.readFile(path, bytes) || bytes.size() > static_cast<std::size_t>(kMaxSize))
        return std::nullopt;
    return fromData(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::optional<QVariantMap> readDictionary(const FsRoot &root, std::string_view path)
{
    auto value = readFile(root, path);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

} // namespace corvint::PropertyList
