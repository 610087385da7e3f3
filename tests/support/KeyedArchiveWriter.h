/*
 * Builds a flat table of plist nodes in which objects point to one another by table position
 * instead of nesting. Callers work from the inside out: strings, URLs and records go in first,
 * their references feed arrays and dictionaries, storage() gathers records per user, and finish()
 * serialises the table around a root reference. The add methods end in add(), so a reference is a
 * plain index that has meaning only for the writer that returned it.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvint::test {

// Writes keyed archives of the background-task database's shape with libplist, for tests and benchmarks.
class KeyedArchiveWriter {
public:
    using Ref = std::uint64_t;

    KeyedArchiveWriter()
    {
        // The placeholder takes index 0, so the constant `null` resolves to it and the first
        // object added gets reference 1.
        m_objects = plist_new_array();
        plist_array_append_item(m_objects, plist_new_string("$null"));
    }
    ~KeyedArchiveWriter() { plist_free(m_objects); }
    // The writer owns a raw plist tree, and a copied pointer would be freed twice.
    KeyedArchiveWriter(const KeyedArchiveWriter &) = delete;
    KeyedArchiveWriter &operator=(const KeyedArchiveWriter &) = delete;

    static constexpr Ref null = 0;

    // Takes over the node: the table frees it, so the caller must neither free it nor put it in
    // another container.
    Ref add(plist_t node)
    {
        plist_array_append_item(m_objects, node);
        return plist_array_get_size(m_objects) - 1;
    }

    // The reference the next object added will get.
    Ref next() const { return plist_array_get_size(m_objects); }

    // Equal texts are not shared; each call adds another entry.
    Ref string(const QString &text) { return add(plist_new_string(text.toUtf8().constData())); }

    // Adds a class description on first use and returns the same reference for that name
    // afterwards.
    Ref classRef(const std::string &name)
    {
        if (const auto it = m_classes.find(name); it != m_classes.end())
            return it->second;
        plist_t c = plist_new_dict();
        plist_dict_set_item(c, "$classname", plist_new_string(name.c_str()));
        plist_t chain = plist_new_array();
        plist_array_append_item(chain, plist_new_string(name.c_str()));
        plist_array_append_item(chain, plist_new_string("NSObject"));
        plist_dict_set_item(c, "$classes", chain);
        return m_classes[name] = add(c);
    }

    // An object of a class with the given members (values already made; references through uid()).
    Ref object(const std::string &className, std::map<std::string, plist_t> members)
    {
        plist_t d = plist_new_dict();
        for (auto &[key, value] : members)
            plist_dict_set_item(d, key.c_str(), value);
        // A class seen for the first time enters the table before its object. On a fresh writer,
        // array({}) puts the class at 1 and the array at 2, so next() called beforehand would have
        // given the class's reference.
        plist_dict_set_item(d, "$class", plist_new_uid(classRef(className)));
        return add(d);
    }

    static plist_t uid(Ref ref) { return plist_new_uid(ref); }

    Ref array(const std::vector<Ref> &refs, const std::string &className = "NSArray")
    {
        return object(className, {{"NS.objects", refList(refs)}});
    }

    // Keys and values become parallel lists matched by position: pairs (3,4) and (5,6) give keys
    // 3,5 and objects 4,6.
    Ref dictionary(const std::vector<std::pair<Ref, Ref>> &pairs)
    {
        std::vector<Ref> keys, values;
        for (const auto &[k, v] : pairs) {
            keys.push_back(k);
            values.push_back(v);
        }
        return object("NSDictionary", {{"NS.keys", refList(keys)}, {"NS.objects", refList(values)}});
    }

    Ref url(const QString &relative, std::optional<Ref> base = std::nullopt)
    {
        return object("NSURL", {{"NS.base", uid(base.value_or(null))}, {"NS.relative", uid(string(relative))}});
    }

    // An unset optional leaves its key out of the archived object, while an empty string or list
    // is still written. The two integers are always written.
    struct Record {
        std::optional<QString> identifier{};
        std::int64_t type = 0;
        std::int64_t disposition = 0;
        std::optional<QString> name{};
        std::optional<QString> developerName{};
        std::optional<QString> bundleIdentifier{};
        std::optional<QString> executablePath{};
        std::optional<QString> container{};
        std::optional<QString> teamIdentifier{};
        std::optional<Ref> url{};
        std::optional<QStringList> associatedBundleIdentifiers{};
    };

    Ref record(const Record &r)
    {
        std::map<std::string, plist_t> members;
        const auto text = [&](const char *key, const std::optional<QString> &value) {
            if (value)
                members[key] = uid(string(*value));
        };
        text("identifier", r.identifier);
        text("name", r.name);
        text("developerName", r.developerName);
        text("bundleIdentifier", r.bundleIdentifier);
        text("executablePath", r.executablePath);
        text("container", r.container);
        text("teamIdentifier", r.teamIdentifier);
        // Numbers are stored inline, not as references. The cast wraps negatives, so -1 is passed
        // as 2^64 - 1.
        members["type"] = plist_new_uint(std::uint64_t(r.type));
        members["disposition"] = plist_new_uint(std::uint64_t(r.disposition));
        if (r.url)
            members["url"] = uid(*r.url);
        if (r.associatedBundleIdentifiers) {
            std::vector<Ref> ids;
            for (const QString &id : *r.associatedBundleIdentifiers)
                ids.push_back(string(id));
            members["associatedBundleIdentifiers"] = uid(array(ids));
        }
        return object("ItemRecord", members);
    }

    // The "Storage" object over user identifier -> records.
    Ref storage(const std::vector<std::pair<QString, std::vector<Ref>>> &byUser)
    {
        std::vector<std::pair<Ref, Ref>> pairs;
        // The two arguments may be evaluated in either order, so tests should not count on which
        // gets the lower index.
        for (const auto &[user, records] : byUser)
            pairs.emplace_back(string(user), array(records));
        return object("Storage", {{"itemsByUserIdentifier", uid(dictionary(pairs))}});
    }

    // The binary archive with the root under a "$top" key.
    QByteArray finish(Ref root, const char *topKey = "store")
    {
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, topKey, plist_new_uid(root));
        plist_t archive = plist_new_dict();
        plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
        plist_dict_set_item(archive, "$version", plist_new_uint(100000));
        plist_dict_set_item(archive, "$top", top);
        // The archive gets its own copy, so freeing it below leaves the table intact for further
        // adds or another finish().
        plist_dict_set_item(archive, "$objects", plist_copy(m_objects));
        char *bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(archive, &bytes, &length);
        // QByteArray copies the bytes, which lets libplist's buffer be freed right after.
        QByteArray out(bytes, qsizetype(length));
        std::free(bytes);
        plist_free(archive);
        return out;
    }

private:
    // Returns a bare list to embed in an object; it takes no table entry itself.
    static plist_t refList(const std::vector<Ref> &refs)
    {
        plist_t list = plist_new_array();
        for (const Ref r : refs)
            plist_array_append_item(list, plist_new_uid(r));
        return list;
    }

    // Append-only: removing or inserting an entry would shift the references already handed out.
    plist_t m_objects;
    std::map<std::string, Ref> m_classes;
};

} // namespace corvint::test
