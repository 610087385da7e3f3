/*
 * Sizes come from one statvfs call, the name from a chain of lookups that stops at the first hit.
 * Mountinfo gives the device number and source of "/"; the number picks the udev record searched
 * for a label, then the by-label links are matched against the source, and last the source's base
 * name is used. Only a failed statvfs makes the read fail.
 */
#include "platform/RootVolume.h"

#include "proc/ProcText.h"

#include <cstdlib>
#include <string>

namespace corvint::RootVolume {

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The escapes udev and /dev/disk/by-label use for unsafe characters ("\x20" for a space).
std::string unescapeHex(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const std::string hex(text.substr(i + 2, 2));
            char *end = nullptr;
            const long v = std::strtol(hex.c_str(), &end, 16);
            // Both digits must be used up: "\x20" gives a space, while "\x2g" stops after one and
            // is copied as it stands.
            if (end == hex.c_str() + 2) {
                out += static_cast<char>(v);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

struct RootMount {
    std::string device; // "major:minor"
    std::string source;
};

std::optional<RootMount> rootMount(const FsRoot &root)
{
    const auto text = root.readFile("/proc/self/mountinfo");
    if (!text)
        return std::nullopt;
    std::optional<RootMount> found;
    // id parent major:minor root mount-point options [optional fields] - fstype source super-options.
    // A later line for "/" is mounted over an earlier one, so the last one wins.
    for (const auto line : ProcText::lines(*text)) {
        const auto f = ProcText::fields(line);
        if (f.size() < 7 || f[4] != "/")
            continue;
        // Six fixed fields come first, then any number of optional ones, so the dash is searched
        // for. In "36 35 98:0 / / rw shared:1 - ext4 /dev/sda1 rw" it is field 7 and the source
        // field 9.
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-")
            ++dash;
        RootMount m;
        m.device = std::string(f[2]);
        if (dash + 2 < f.size())
            m.source = unescapeMountField(f[dash + 2]);
        found = std::move(m);
    }
    return found;
}

} // namespace

std::string unescapeMountField(std::string_view field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto a = field[i + 1], b = field[i + 2], c = field[i + 3];
            // A first digit of at most 3 keeps the value within a byte: "\377" is 255, "\040" is 4
            // * 8 = 32.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

QString name(const FsRoot &root)
{
    const auto mount = rootMount(root);
    if (!mount)
        return {};

    if (const auto udev = root.readFile("/run/udev/data/b" + mount->device)) {
        for (const auto line : ProcText::lines(*udev)) {
            constexpr std::string_view key = "E:ID_FS_LABEL=";
            // An empty label doesn't count, so the search goes on to the links.
            if (line.substr(0, key.size()) == key && line.size() > key.size())
                return fromUtf8(line.substr(key.size()));
        }
    }

    const auto source = ProcText::baseName(mount->source);
    // A source that is no path, such as "tmpfs", has no device for a link to match.
    if (!source.empty() && mount->source.front() == '/') {
        for (const auto &label : root.listDir("/dev/disk/by-label")) {
            const auto target = root.readLink("/dev/disk/by-label/" + label);
            // Link targets are usually relative ("../../sda1"), so only the base names are
            // compared.
            if (target && ProcText::baseName(*target) == source)
                return fromUtf8(unescapeHex(label));
        }
    }
    return fromUtf8(source);
}

std::optional<VolumeInfo> read(const FsRoot &root, const StatvfsFunction &statvfsFunction)
{
    struct statvfs st {};
    const std::string path = root.path("/");
    const int rc = statvfsFunction ? statvfsFunction(path.c_str(), &st) : ::statvfs(path.c_str(), &st);
    if (rc != 0)
        return std::nullopt;
    VolumeInfo v;
    // Widened before multiplying, so a large volume doesn't overflow where the fields are 32 bits.
    v.capacity = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
    // f_bavail leaves out the blocks reserved for root.
    v.available = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    v.name = name(root);
    return v;
}

} // namespace corvint::RootVolume
