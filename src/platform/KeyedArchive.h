#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>
#include <utility>
#include <vector>

namespace corvint {

// A Foundation keyed archive (a property list with "$top" and "$objects"), read by class and key. An archive is
// outside input: a reference out of range, an object of an unexpected shape or class reads as absent; nothing here
// follows references on its own, so cycles in the archive cannot loop.
class KeyedArchive {
public:
    // Nothing when the data is no property list, or "$objects" is not a list or "$top" not a dictionary.
    static std::optional<KeyedArchive> fromData(const QByteArray &data);

    // The object referenced under a "$top" key.
    std::optional<quint64> top(const QString &key) const;

    // The "$null" object, or a reference to it.
    bool isNull(quint64 ref) const;
    // "$classname" of the object's "$class"; nothing for a plain value.
    std::optional<QString> className(quint64 ref) const;

    // A member of an archived object: the raw value stored under the key (a reference comes as quint64).
    std::optional<QVariant> member(quint64 ref, const QString &key) const;
    // The object referenced by a member; nothing when the member is missing or is not a reference.
    std::optional<quint64> memberRef(quint64 ref, const QString &key) const;

    // A string: a plain string object, or an NSString/NSMutableString with "NS.string".
    std::optional<QString> string(quint64 ref) const;
    // The element references of an NSArray/NSMutableArray (also NSSet).
    std::optional<std::vector<quint64>> array(quint64 ref) const;
    // Key and value references of an NSDictionary/NSMutableDictionary, in archive order.
    std::optional<std::vector<std::pair<quint64, quint64>>> dictionary(quint64 ref) const;

    // An NSURL: its relative text and whether it has a base.
    struct Url {
        std::optional<QString> relative;
        bool hasBase = false;
    };
    std::optional<Url> url(quint64 ref) const;

    std::size_t objectCount() const { return std::size_t(m_objects.size()); }

private:
    const QVariant *object(quint64 ref) const;
    bool isClass(quint64 ref, std::initializer_list<const char *> names) const;

    QVariantMap m_top;
    QVariantList m_objects;
};

} // namespace corvint
