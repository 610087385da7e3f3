/*
 * Reads a keyed archive as a flat list of objects that point at each other by index. fromData
 * checks the outer shape and fills the two members; from then on callers start at a reference from
 * top and go on through memberRef, array or dictionary, one step per call. The references these
 * methods return have been checked against the object list, whereas a raw value from member has
 * not. The typed readers check the class name first and then the stored shape, and give nothing
 * when either differs.
 */
#include "platform/KeyedArchive.h"

#include "platform/PropertyList.h"

namespace corvint {

namespace {

// Tests the stored type instead of converting, because toULongLong would also turn an ordinary
// integer or numeric text into a number that looks like a reference.
std::optional<quint64> asRef(const QVariant &v)
{
    if (v.typeId() != QMetaType::ULongLong)
        return std::nullopt;
    return v.toULongLong();
}

} // namespace

std::optional<KeyedArchive> KeyedArchive::fromData(const QByteArray &data)
{
    const auto root = PropertyList::fromData(data);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = root->toMap();
    const QVariant top = map.value(QStringLiteral("$top"));
    const QVariant objects = map.value(QStringLiteral("$objects"));
    if (top.typeId() != QMetaType::QVariantMap || objects.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    KeyedArchive archive;
    archive.m_top = top.toMap();
    archive.m_objects = objects.toList();
    return archive;
}

const QVariant *KeyedArchive::object(quint64 ref) const
{
    // The comparison is made unsigned and before the cast, so a huge reference can't become a
    // negative index.
    if (ref >= quint64(m_objects.size()))
        return nullptr;
    // Points into m_objects, so it is valid only while this archive lives and its list is
    // unchanged.
    return &m_objects[qsizetype(ref)];
}

std::optional<quint64> KeyedArchive::top(const QString &key) const
{
    const auto it = m_top.constFind(key);
    if (it == m_top.cend())
        return std::nullopt;
    const auto ref = asRef(*it);
    // A reference to the "$null" object is in range and passes; callers tell it apart with isNull.
    if (!ref || !object(*ref))
        return std::nullopt;
    return ref;
}

bool KeyedArchive::isNull(quint64 ref) const
{
    const QVariant *o = object(ref);
    return o && o->typeId() == QMetaType::QString && o->toString() == u"$null";
}

std::optional<QString> KeyedArchive::className(quint64 ref) const
{
    const QVariant *o = object(ref);
    if (!o || o->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    // Two steps: the object's "$class" is itself a reference, and the dictionary it leads to holds
    // the name. With "$class" referring to 7, the name is read from object 7.
    const auto classRef = asRef(o->toMap().value(QStringLiteral("$class")));
    const QVariant *c = classRef ? object(*classRef) : nullptr;
    if (!c || c->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant name = c->toMap().value(QStringLiteral("$classname"));
    if (name.typeId() != QMetaType::QString)
        return std::nullopt;
    return name.toString();
}

bool KeyedArchive::isClass(quint64 ref, std::initializer_list<const char *> names) const
{
    const auto name = className(ref);
    if (!name)
        return false;
    for (const char *n : names) {
        // Compares the object's own class name exactly; a subclass matches only if its name is
        // listed.
        if (*name == QLatin1StringView(n))
            return true;
    }
    return false;
}

std::optional<QVariant> KeyedArchive::member(quint64 ref, const QString &key) const
{
    const QVariant *o = object(ref);
    if (!o || o->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = o->toMap();
    const auto it = map.constFind(key);
    // Looks the key up by iterator, so a missing key stays distinct from one whose stored value is
    // an invalid QVariant.
    if (it == map.cend())
        return std::nullopt;
    return *it;
}

std::optional<quint64> KeyedArchive::memberRef(quint64 ref, const QString &key) const
{
    const auto value = member(ref, key);
    const auto target = value ? asRef(*value) : std::nullopt;
    if (!target || !object(*target))
        return std::nullopt;
    return target;
}

std::optional<QString> KeyedArchive::string(quint64 ref) const
{
    const QVariant *o = object(ref);
    // "$null" is stored as a plain string, so without this test it would come back as text.
    if (!o || isNull(ref))
        return std::nullopt;
    if (o->typeId() == QMetaType::QString)
        return o->toString();
    if (!isClass(ref, {"NSString", "NSMutableString"}))
        return std::nullopt;
    const auto text = member(ref, QStringLiteral("NS.string"));
    if (!text || text->typeId() != QMetaType::QString)
        return std::nullopt;
    return text->toString();
}

std::optional<std::vector<quint64>> KeyedArchive::array(quint64 ref) const
{
    if (!isClass(ref, {"NSArray", "NSMutableArray", "NSSet", "NSMutableSet"}))
        return std::nullopt;
    const auto list = member(ref, QStringLiteral("NS.objects"));
    if (!list || list->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    std::vector<quint64> refs;
    for (const QVariant &v : list->toList()) {
        const auto r = asRef(v);
        // One bad element fails the whole array, so a caller never gets a shortened list as if it
        // were complete. Elements that refer to "$null" are kept.
        if (!r || !object(*r))
            return std::nullopt;
        refs.push_back(*r);
    }
    return refs;
}

std::optional<std::vector<std::pair<quint64, quint64>>> KeyedArchive::dictionary(quint64 ref) const
{
    if (!isClass(ref, {"NSDictionary", "NSMutableDictionary"}))
        return std::nullopt;
    const auto keys = member(ref, QStringLiteral("NS.keys"));
    const auto values = member(ref, QStringLiteral("NS.objects"));
    if (!keys || !values || keys->typeId() != QMetaType::QVariantList || values->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList k = keys->toList();
    const QVariantList v = values->toList();
    // Keys and values are paired by position, so lists of unequal length have no sound pairing.
    // Keys 2, 3 and values 4, 5 give (2, 4) and (3, 5), and a repeated key stays as two pairs.
    if (k.size() != v.size())
        return std::nullopt;
    std::vector<std::pair<quint64, quint64>> pairs;
    for (qsizetype i = 0; i < k.size(); ++i) {
        const auto kr = asRef(k[i]);
        const auto vr = asRef(v[i]);
        if (!kr || !vr || !object(*kr) || !object(*vr))
            return std::nullopt;
        pairs.emplace_back(*kr, *vr);
    }
    return pairs;
}

std::optional<KeyedArchive::Url> KeyedArchive::url(quint64 ref) const
{
    if (!isClass(ref, {"NSURL"}))
        return std::nullopt;
    Url url;
    const auto base = memberRef(ref, QStringLiteral("NS.base"));
    // A missing base, one out of range and one that refers to "$null" all count as no base.
    url.hasBase = base && !isNull(*base);
    // When the text can't be read, relative stays empty but the Url is still returned, so callers
    // have to check it.
    if (const auto relative = memberRef(ref, QStringLiteral("NS.relative")))
        url.relative = string(*relative);
    return url;
}

} // namespace corvint
