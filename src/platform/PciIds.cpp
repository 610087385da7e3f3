/*
 * Looks up a PCI device's name by scanning the database text line by line, without building an
 * index. The scan finds the vendor's heading, then checks the device lines under it until the next
 * heading.
 */
#include "platform/PciIds.h"

#include "proc/ProcText.h"

#include <charconv>

namespace corvint::PciIds {

namespace {

constexpr std::string_view kDatabases[] = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
// The database is about 1.5 MB and grows slowly.
constexpr std::size_t kMaxDatabase = 16 * 1024 * 1024;

// Needs exactly four hex digits, then a space or the end. A class heading such as "C 01" fails, as
// parsing stops after the "C", so it can't pass for a vendor.
std::optional<std::uint16_t> hexId(std::string_view text)
{
    if (text.size() < 4)
        return std::nullopt;
    std::uint16_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + 4, v, 16);
    if (ec != std::errc() || end != text.data() + 4 || (text.size() > 4 && text[4] != ' '))
        return std::nullopt;
    return v;
}

} // namespace

QString deviceName(std::string_view database, std::uint16_t vendor, std::uint16_t device)
{
    // "vvvv  Vendor name", then "\tdddd  Device name" lines, then "\t\t" subsystem lines; "C" starts the class list.
    bool inVendor = false;
    for (const auto line : ProcText::lines(database)) {
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() != '\t') {
            // Device ids repeat between vendors, so the search must end with this vendor's block.
            if (inVendor)
                return {};
            const auto id = hexId(line);
            inVendor = id && *id == vendor;
            continue;
        }
        if (!inVendor || line.size() < 2 || line[1] == '\t')
            continue;
        const auto id = hexId(line.substr(1));
        if (id && *id == device) {
            // Skips the tab and the four digits that hexId has just matched.
            const auto name = ProcText::trim(line.substr(5));
            return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        }
    }
    return {};
}

QString deviceName(const FsRoot &root, std::uint16_t vendor, std::uint16_t device)
{
    for (const auto path : kDatabases) {
        // The first readable database decides, even when it lacks the device.
        if (const auto text = root.readFile(path, kMaxDatabase))
            return deviceName(*text, vendor, device);
    }
    return {};
}

} // namespace corvint::PciIds
