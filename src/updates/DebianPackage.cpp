#include "updates/DebianPackage.h"

#include <lzma.h>
#include <zlib.h>

#include <QString>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvint::DebianPackage {

namespace {

using Bytes = std::string_view;

// Enough for the dictionary of any of xz's presets; a stream that asks for more is refused before it allocates.
constexpr std::uint64_t kXzMemory = 65 * 1024 * 1024;
constexpr std::size_t kTarBlock = 512;

Bytes trimRight(Bytes text, Bytes blanks)
{
    const std::size_t last = text.find_last_not_of(blanks);
    return last == Bytes::npos ? Bytes() : text.substr(0, last + 1);
}

Bytes trim(Bytes text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    return first == Bytes::npos ? Bytes() : trimRight(text.substr(first), " \t");
}

// ASCII digits in the given base, then only padding (NUL or blank) to the field's end; no sign, no base-256.
std::optional<std::uint64_t> number(Bytes field, unsigned base)
{
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < field.size(); ++i, ++digits) {
        const char c = field[i];
        if (c < '0' || c >= char('0' + base))
            break;
        if (value > (UINT64_MAX >> 4))
            return std::nullopt;
        value = value * base + unsigned(c - '0');
    }
    if (digits == 0)
        return std::nullopt;
    for (; i < field.size(); ++i) {
        if (field[i] != ' ' && field[i] != '\0')
            return std::nullopt;
    }
    return value;
}

struct Member {
    Bytes name;
    Bytes data;
};

// The members of an ar archive, one at a time; stops for good at the end or at the first damaged header.
class ArMembers {
public:
    explicit ArMembers(Bytes archive)
    {
        constexpr Bytes magic = "!<arch>\n";
        m_ok = archive.starts_with(magic);
        m_rest = m_ok ? archive.substr(magic.size()) : Bytes();
    }

    std::optional<Member> next()
    {
        constexpr std::size_t header = 60;
        if (!m_ok || m_rest.size() < header)
            return std::nullopt;
        const Bytes head = m_rest.substr(0, header);
        const auto size = number(head.substr(48, 10), 10);
        if (head.substr(58, 2) != "`\n" || !size || *size > m_rest.size() - header) {
            m_ok = false;
            return std::nullopt;
        }
        // GNU ar ends a name with "/"; both pad it with blanks.
        Bytes name = trimRight(head.substr(0, 16), " ");
        if (name.ends_with('/'))
            name.remove_suffix(1);
        const Member member{name, m_rest.substr(header, *size)};
        // Members start on even offsets; the archive's last pad byte may be missing.
        m_rest.remove_prefix(std::min<std::size_t>(m_rest.size(), header + *size + (*size % 2)));
        return member;
    }

private:
    Bytes m_rest;
    bool m_ok = false;
};

// Runs one decompressor over the whole input into at most cap bytes; none when the stream is damaged, cut short or
// unpacks to more.
template <typename Step> std::optional<std::string> unpack(Bytes in, qsizetype cap, Step step)
{
    if (in.size() > UINT_MAX)
        return std::nullopt;
    std::string out(std::size_t(cap) + 1, '\0');
    const std::optional<std::size_t> produced = step(in, out);
    if (!produced || *produced > std::size_t(cap))
        return std::nullopt;
    out.resize(*produced);
    return out;
}

std::optional<std::size_t> gunzip(Bytes in, std::string &out)
{
    z_stream stream{};
    // 16: a gzip header and trailer around the deflate data.
    if (inflateInit2(&stream, MAX_WBITS + 16) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    stream.avail_in = uInt(in.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const std::size_t produced = out.size() - stream.avail_out;
    inflateEnd(&stream);
    return result == Z_STREAM_END ? std::optional(produced) : std::nullopt;
}

std::optional<std::size_t> unxz(Bytes in, std::string &out)
{
    lzma_stream stream{};
    if (lzma_stream_decoder(&stream, kXzMemory, 0) != LZMA_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<const std::uint8_t *>(in.data());
    stream.avail_in = in.size();
    stream.next_out = reinterpret_cast<std::uint8_t *>(out.data());
    stream.avail_out = out.size();
    // Every call with all the input at hand makes progress or ends: a full output ends in LZMA_BUF_ERROR.
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK)
        result = lzma_code(&stream, LZMA_FINISH);
    const std::size_t produced = out.size() - stream.avail_out;
    lzma_end(&stream);
    return result == LZMA_STREAM_END ? std::optional(produced) : std::nullopt;
}

std::optional<std::string> controlArchive(const Member &member)
{
    if (member.name == "control.tar")
        return member.data.size() <= std::size_t(maxControlArchive) ? std::optional<std::string>(member.data)
                                                                    : std::nullopt;
    if (member.name == "control.tar.gz")
        return unpack(member.data, maxControlArchive, gunzip);
    if (member.name == "control.tar.xz")
        return unpack(member.data, maxControlArchive, unxz);
    return std::nullopt;
}

bool headerSumMatches(Bytes header)
{
    const auto stored = number(header.substr(148, 8), 8);
    if (!stored)
        return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kTarBlock; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
    return sum == *stored;
}

Bytes cString(Bytes field)
{
    return field.substr(0, field.find('\0'));
}

// Whether an entry's name, read as a path (empty parts, "." and ".." taken out, as unpacking it would), is "control".
bool namesControl(std::string_view name)
{
    std::vector<std::string_view> parts;
    while (!name.empty()) {
        const std::size_t slash = std::min(name.find('/'), name.size());
        const std::string_view part = name.substr(0, slash);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        name.remove_prefix(std::min(slash + 1, name.size()));
    }
    return parts.size() == 1 && parts.front() == "control";
}

// The one plain file of a ustar archive whose name comes to "control" ("./control", "././control"). Extended headers
// that could rename an entry are refused rather than followed, as is a second "control" under any spelling (where
// unpacking would keep the last, this reader would read the first) or one that is a link or a device.
std::optional<Bytes> controlFile(Bytes tar)
{
    std::optional<Bytes> found;
    while (!tar.empty()) {
        if (tar.size() < kTarBlock)
            return std::nullopt;
        const Bytes header = tar.substr(0, kTarBlock);
        if (header.find_first_not_of('\0') == Bytes::npos)
            break;
        const Bytes magic = header.substr(257, 6);
        if ((magic != Bytes("ustar\0", 6) && magic != "ustar ") || !headerSumMatches(header))
            return std::nullopt;
        const auto size = number(header.substr(124, 12), 8);
        if (!size || *size > tar.size() - kTarBlock)
            return std::nullopt;
        const std::size_t padded = (*size + kTarBlock - 1) / kTarBlock * kTarBlock;
        if (padded > tar.size() - kTarBlock)
            return std::nullopt;
        const char type = header[156];
        if (type == 'x' || type == 'g' || type == 'L' || type == 'K')
            return std::nullopt;
        std::string name(cString(header.substr(0, 100)));
        // POSIX ustar keeps a long name's folders apart; GNU tar uses that space for other things.
        if (magic.back() == '\0' && !cString(header.substr(345, 155)).empty())
            name = std::string(cString(header.substr(345, 155))) + '/' + name;
        if (namesControl(name)) {
            if (found || (type != '0' && type != '\0') || *size > std::size_t(maxControlFile))
                return std::nullopt;
            found = tar.substr(kTarBlock, *size);
        }
        tar.remove_prefix(kTarBlock + padded);
    }
    return found;
}

bool sameField(Bytes a, Bytes b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

// The Package and Version of a control file's one paragraph. Field names are matched without regard to case, as
// dpkg does; anything dpkg would not take as a control file is refused.
std::optional<DebianControl> fields(Bytes text)
{
    if (text.find('\0') != Bytes::npos)
        return std::nullopt;
    std::optional<Bytes> package;
    std::optional<Bytes> version;
    bool inParagraph = false;
    bool ended = false;
    // The last field was one of the two, which may not go on over several lines.
    bool lastWasOurs = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const Bytes line = text.substr(0, end);
        text.remove_prefix(end == Bytes::npos ? text.size() : end + 1);
        if (trim(line).empty()) {
            ended = inParagraph;
            continue;
        }
        if (ended)
            return std::nullopt;
        if (line.front() == ' ' || line.front() == '\t') {
            if (!inParagraph || lastWasOurs)
                return std::nullopt;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == Bytes::npos || colon == 0 || line.front() == '#' || line.front() == '-')
            return std::nullopt;
        const Bytes name = line.substr(0, colon);
        if (name.find_first_of(" \t") != Bytes::npos)
            return std::nullopt;
        inParagraph = true;
        std::optional<Bytes> *slot = sameField(name, "Package")   ? &package
                                     : sameField(name, "Version") ? &version
                                                                  : nullptr;
        lastWasOurs = slot != nullptr;
        if (slot) {
            if (*slot)
                return std::nullopt;
            *slot = trim(line.substr(colon + 1));
        }
    }
    if (!package || !version || package->empty() || version->empty())
        return std::nullopt;
    return DebianControl{QString::fromUtf8(package->data(), qsizetype(package->size())),
                         QString::fromUtf8(version->data(), qsizetype(version->size()))};
}

// dpkg's weight of one character of a run without digits; the end of the text weighs 0.
int weight(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return 0;
    const char16_t c = text[at].unicode();
    if (c >= '0' && c <= '9')
        return 0;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return c;
    if (c == '~')
        return -1;
    return c + 256;
}

bool digitAt(QStringView text, qsizetype at)
{
    return at < text.size() && text[at].unicode() >= '0' && text[at].unicode() <= '9';
}

// Alternating runs of non-digits, compared by weight, and digits, compared by value.
int compareRuns(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() || j < b.size()) {
        while ((i < a.size() && !digitAt(a, i)) || (j < b.size() && !digitAt(b, j))) {
            const int wa = weight(a, i);
            const int wb = weight(b, j);
            if (wa != wb)
                return wa - wb;
            ++i;
            ++j;
        }
        while (i < a.size() && a[i] == u'0')
            ++i;
        while (j < b.size() && b[j] == u'0')
            ++j;
        int firstDifference = 0;
        while (digitAt(a, i) && digitAt(b, j)) {
            if (!firstDifference)
                firstDifference = a[i].unicode() - b[j].unicode();
            ++i;
            ++j;
        }
        if (digitAt(a, i))
            return 1;
        if (digitAt(b, j))
            return -1;
        if (firstDifference)
            return firstDifference;
    }
    return 0;
}

struct VersionParts {
    QStringView epoch;
    QStringView upstream;
    QStringView revision;
};

VersionParts parts(QStringView version)
{
    VersionParts p;
    const qsizetype colon = version.indexOf(u':');
    if (colon > 0 &&
        std::all_of(version.begin(), version.begin() + colon, [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        p.epoch = version.first(colon);
        version = version.sliced(colon + 1);
    }
    const qsizetype dash = version.lastIndexOf(u'-');
    p.upstream = dash >= 0 ? version.first(dash) : version;
    p.revision = dash >= 0 ? version.sliced(dash + 1) : QStringView();
    return p;
}

} // namespace

std::optional<DebianControl> control(QByteArrayView package)
{
    ArMembers members(Bytes(package.data(), std::size_t(package.size())));
    const std::optional<Member> first = members.next();
    if (!first || first->name != "debian-binary" || !first->data.starts_with("2."))
        return std::nullopt;
    // dpkg lets members whose names start with "_" come before the control archive, and skips them.
    std::optional<Member> member = members.next();
    while (member && member->name.starts_with('_'))
        member = members.next();
    if (!member)
        return std::nullopt;
    const std::optional<std::string> archive = controlArchive(*member);
    if (!archive)
        return std::nullopt;
    const std::optional<Bytes> file = controlFile(*archive);
    return file ? fields(*file) : std::nullopt;
}

int compareVersions(QStringView a, QStringView b)
{
    const VersionParts x = parts(a);
    const VersionParts y = parts(b);
    if (const int epoch = compareRuns(x.epoch, y.epoch))
        return epoch;
    if (const int upstream = compareRuns(x.upstream, y.upstream))
        return upstream;
    return compareRuns(x.revision, y.revision);
}

} // namespace corvint::DebianPackage
