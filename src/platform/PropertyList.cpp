/*
 * Turns property list bytes into a QVariant tree with libplist, after looking over the raw bytes
 * itself. Data starting with the binary magic goes through BinaryCheck, which walks the object
 * graph from the trailer's root; other data has its tag nesting counted. Only data that passes
 * reaches the parser, and convert then copies the parsed tree recursively into Qt values, so
 * nothing returned points into the library's memory. One node that cannot be converted fails the
 * whole list. The file readers are layers over fromData.
 */
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QVariantList>

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace corvint::PropertyList {

namespace {

// libplist's parser and its free() recurse once per level, so deep nesting would overflow the stack.
constexpr int kMaxDepth = 64;
// Shared objects in a binary list are expanded on every use; bound what they may expand to.
constexpr quint64 kMaxNodes = 1'000'000;
// Bounds the three per-object tables that walk allocates, together 6 bytes an object.
constexpr quint64 kMaxObjects = 1'000'000;

// Freeing a node frees its whole subtree, so only the root is held this way; the nodes convert
// visits are borrowed from it.
struct PlistFree {
    void operator()(void *p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// For the dictionary keys, which libplist hands out as malloc'ed copies.
struct MallocFree {
    void operator()(char *p) const { std::free(p); }
};
using CString = std::unique_ptr<char, MallocFree>;

// Tag nesting of an XML list, skipping comments, CDATA sections, declarations and processing instructions.
bool xmlNestingIsShallow(const QByteArray &data)
{
    // Without an end marker this gives the data's size, so the next search for '<' finds nothing
    // and the scan ends.
    const auto skipPast = [&](qsizetype from, const char *end) {
        const qsizetype at = data.indexOf(end, from);
        return at < 0 ? data.size() : at + qsizetype(std::strlen(end));
    };
    int depth = 0;
    qsizetype i = 0;
    while ((i = data.indexOf('<', i)) >= 0) {
        const QByteArrayView rest = QByteArrayView(data).sliced(i);
        if (rest.startsWith("<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (rest.startsWith("<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (rest.startsWith("<?")) {
            i = skipPast(i + 2, "?>");
        } else if (rest.startsWith("<!")) {
            i = skipPast(i + 2, ">");
        } else {
            const qsizetype close = data.indexOf('>', i);
            if (close < 0)
                return true; // unterminated: the parser refuses it
            if (rest.startsWith("</"))
                --depth;
            else if (data[close - 1] != '/' && ++depth > kMaxDepth + 2) // <plist> and the top value
                return false;
            i = close + 1;
        }
    }
    return true;
}

// What this libplist would choke on in a binary list, checked before it sees the data: nesting that overflows
// the stack, shared objects that expand without bound, and UTF-16 dictionary keys holding a NUL, on which it
// aborts the whole program.
class BinaryCheck {
public:
    explicit BinaryCheck(const QByteArray &data) : m_data(data) {}

    bool passes()
    {
        constexpr qsizetype kTrailer = 32;
        if (m_data.size() < 8 + kTrailer)
            return true; // too short for the parser to accept
        // The trailer is the last 32 bytes: offset size at byte 6, reference size at 7, then three
        // 8-byte numbers for the object count, the root's index and the start of the offset table.
        const quint64 trailer = quint64(m_data.size() - kTrailer);
        quint64 offsetSize = 0, refSize = 0, root = 0;
        if (!number(trailer + 6, 1, offsetSize) || !number(trailer + 7, 1, refSize) ||
            !number(trailer + 8, 8, m_objects) || !number(trailer + 16, 8, root) || !number(trailer + 24, 8, m_table))
            return false;
        m_offsetSize = unsigned(offsetSize);
        m_refSize = unsigned(refSize);
        // The table must fit between its start and the trailer. Dividing the room by the entry
        // size, instead of multiplying the count, cannot overflow. Later index arithmetic on the
        // table relies on these checks.
        if (m_offsetSize == 0 || m_offsetSize > 8 || m_refSize == 0 || m_refSize > 8 || m_objects == 0 ||
            m_objects > kMaxObjects || m_table >= trailer || m_objects > (trailer - m_table) / m_offsetSize ||
            root >= m_objects)
            return false;
        return walk(root);
    }

private:
    // One container, or leaf, on the path from the root to the object being visited. A dictionary
    // of 3 entries has 6 references, the 3 keys first and then the 3 values. A leaf has none and
    // is finished at once.
    struct Frame {
        quint64 index;
        quint64 body = 0;  // first reference
        quint64 count = 0; // references to visit
        quint64 keys = 0;  // the first `keys` references are dictionary keys
        quint64 next = 0;
        quint64 depth = 0; // deepest child so far
        quint64 nodes = 1;
    };
    // An object is open while its frame is on the stack, so meeting an open one again means it
    // contains itself.
    enum Mark : std::uint8_t { unseen, open, done };

    // Reads a big-endian number of 1 to 8 bytes: 01 02 gives 258. Offsets come straight from the
    // data, so the size is compared with what is left after `at`; adding the two could wrap
    // around.
    bool number(quint64 at, unsigned size, quint64 &out) const
    {
        const auto length = quint64(m_data.size());
        if (size == 0 || size > 8 || at > length || size > length - at)
            return false;
        out = 0;
        for (unsigned i = 0; i < size; ++i)
            out = (out << 8) | static_cast<unsigned char>(m_data[qsizetype(at + i)]);
        return true;
    }

    // Looks up where an object starts: with the table at 100 and 2-byte entries, object 3 has its
    // offset at bytes 106 and 107. The offset found is itself unchecked until number() reads
    // through it.
    bool offsetOf(quint64 index, quint64 &offset) const
    {
        return index < m_objects && number(m_table + index * m_offsetSize, m_offsetSize, offset);
    }

    // The count in a marker's low nibble, or the integer object after the marker when the nibble is 15.
    bool count(quint64 at, quint64 &out, quint64 &body) const
    {
        // Marker D3 means 3 items, with the body right after it. DF 11 01 2C means 300: 11
        // announces a 2-byte integer, and the body starts 4 bytes after the marker.
        quint64 marker = 0;
        if (!number(at, 1, marker))
            return false;
        out = marker & 0xF;
        body = at + 1;
        if (out != 0xF)
            return true;
        quint64 intMarker = 0;
        if (!number(at + 1, 1, intMarker) || (intMarker >> 4) != 0x1 || (intMarker & 0xF) > 3)
            return false;
        const unsigned size = 1u << (intMarker & 0xF);
        body = at + 2 + size;
        // No real count exceeds the data's size, and this bound keeps the doubling in push and
        // keyHasNoNul from overflowing.
        return number(at + 2, size, out) && out <= quint64(m_data.size());
    }

    bool keyHasNoNul(quint64 index) const
    {
        quint64 offset = 0, marker = 0, units = 0, text = 0;
        if (!offsetOf(index, offset) || !number(offset, 1, marker))
            return false;
        // Only UTF-16 strings are examined; their count is in 2-byte units, hence the step of 2
        // below.
        if ((marker >> 4) != 0x6)
            return true;
        if (!count(offset, units, text))
            return false;
        for (quint64 u = 0; u < units; ++u) {
            quint64 unit = 0;
            if (!number(text + 2 * u, 2, unit) || unit == 0)
                return false;
        }
        return true;
    }

    // Starts a visit to an object not seen before. It fails when the object lies outside the data
    // or the stack would hold more than 65 frames.
    bool push(quint64 index)
    {
        quint64 offset = 0, marker = 0;
        if (!offsetOf(index, offset) || !number(offset, 1, marker))
            return false;
        Frame f{index};
        const quint64 kind = marker >> 4;
        // Arrays, sets and dictionaries hold references; other kinds keep a count of 0.
        if (kind == 0xA || kind == 0xC || kind == 0xD) {
            quint64 n = 0;
            if (!count(offset, n, f.body))
                return false;
            f.count = kind == 0xD ? 2 * n : n;
            f.keys = kind == 0xD ? n : 0;
        }
        m_mark[index] = open;
        m_stack.push_back(f);
        return m_stack.size() <= std::size_t(kMaxDepth) + 1;
    }

    // Depth-first walk on a stack of its own instead of by recursion. An object's references are
    // followed once; later uses take the totals stored when it was finished.
    bool walk(quint64 root)
    {
        m_mark.assign(m_objects, unseen);
        m_depth.assign(m_objects, 0);
        m_nodes.assign(m_objects, 0);
        if (!push(root))
            return false;
        while (!m_stack.empty()) {
            Frame &f = m_stack.back();
            if (f.next == f.count) {
                const quint64 depth = f.depth + 1;
                m_mark[f.index] = done;
                m_depth[f.index] = std::uint8_t(depth);
                // The total was held to kMaxNodes at each addition, so it fits 32 bits.
                m_nodes[f.index] = std::uint32_t(f.nodes);
                m_stack.pop_back();
                if (!m_stack.empty()) {
                    Frame &parent = m_stack.back();
                    parent.depth = std::max(parent.depth, depth);
                    parent.nodes += f.nodes;
                    if (parent.nodes > kMaxNodes)
                        return false;
                }
                continue;
            }
            quint64 child = 0;
            if (!number(f.body + f.next * m_refSize, m_refSize, child) || child >= m_objects)
                return false;
            // Tested at each use as a key, before the mark is looked at, because the same string
            // may have been visited earlier as a plain value.
            if (f.next < f.keys && !keyHasNoNul(child))
                return false;
            // Has to come before push, which may reallocate the stack and leave f dangling.
            ++f.next;
            switch (m_mark[child]) {
            case open:
                return false; // a cycle, which the parser refuses as well
            case done:
                f.depth = std::max<quint64>(f.depth, m_depth[child]);
                // A shared object counts again in full: an array naming one 3-node child twice
                // totals 1 + 3 + 3 = 7 nodes. That is how a small file's expansion is noticed
                // without expanding it.
                f.nodes += m_nodes[child];
                if (f.nodes > kMaxNodes)
                    return false;
                break;
            case unseen:
                if (!push(child))
                    return false;
                break;
            }
        }
        return true;
    }

    // Held by reference, so the data has to outlive the check.
    const QByteArray &m_data;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    quint64 m_objects = 0;
    quint64 m_table = 0;
    std::vector<Frame> m_stack;
    std::vector<std::uint8_t> m_mark;
    std::vector<std::uint8_t> m_depth;
    std::vector<std::uint32_t> m_nodes;
};

// Recurses once per level of the tree. A null node, as left by a failed parse, gives nothing.
std::optional<QVariant> convert(plist_t node)
{
    if (!node)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it)
            return std::nullopt;
        const std::unique_ptr<void, decltype(&std::free)> iter(it, &std::free);
        for (;;) {
            char *rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &rawKey, &value);
            const CString key(rawKey);
            // The iterator signals its end with a null value. The key is already owned by then, so
            // leaving the loop cannot leak it.
            if (!value)
                break;
            auto converted = convert(value);
            if (!converted)
                return std::nullopt;
            // A repeated key replaces the earlier value.
            map.insert(QString::fromUtf8(key ? key.get() : ""), std::move(*converted));
        }
        return QVariant(map);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(qsizetype(n));
        // Items by index cost a walk from the start each in this libplist; the iterator keeps its place.
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        if (!it)
            return std::nullopt;
        const std::unique_ptr<void, decltype(&std::free)> iter(it, &std::free);
        for (uint32_t i = 0; i < n; ++i) {
            plist_t item = nullptr;
            plist_array_next_item(node, it, &item);
            auto converted = convert(item);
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
        // Clamped while still 64 bits wide, before the length becomes a signed size.
        return QVariant(QString::fromUtf8(s, qsizetype(std::min<uint64_t>(length, kMaxSize))));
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
        // The cast brings the sign back: 64 set bits become -1.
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
        // The 64-bit constant makes the whole sum 64-bit, which milliseconds need: 1 second and
        // 500000 microseconds give 978307201500.
        const qint64 ms = (kEpoch2001 + sec) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *d = plist_get_data_ptr(node, &length);
        return QVariant(QByteArray(d, d ? qsizetype(std::min<uint64_t>(length, kMaxSize)) : 0));
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        // Left unsigned so that callers can tell a uid from an integer by the variant's type.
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
    // Fewer than 8 bytes cannot even hold the binary magic, and the upper limit lets the size fit
    // the 32-bit length passed to the parser.
    if (data.size() < 8 || data.size() > kMaxSize)
        return std::nullopt;
    const bool binary = data.startsWith("bplist00");
    if (binary ? !BinaryCheck(data).passes() : !xmlNestingIsShallow(data))
        return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &raw);
    // The parser's return code is not needed: raw stays null when no tree was built, and convert
    // answers that with nothing.
    const PlistPtr root(raw);
    return convert(root.get());
}

std::optional<QVariant> readFile(const FsRoot &root, std::string_view path)
{
    std::string bytes;
    if (!root.readFile(path, bytes, std::size_t(kMaxSize)))
        return std::nullopt;
    // fromRawData wraps the bytes without copying. That holds because they live until fromData
    // returns, and its result has copies of its own.
    return fromData(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::optional<QVariantMap> readDictionary(const FsRoot &root, std::string_view path)
{
    auto value = readFile(root, path);
    // toMap would give an empty map for another type, so without this test an array could pass for
    // an empty dictionary.
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

} // namespace corvint::PropertyList
