/*
 * Numbers the bands, converts them to and from plain integers, and supplies the English heading of
 * each.
 */
#pragma once

#include <QString>
#include <array>
#include <optional>

namespace corvint {

// The band of the process list a group belongs to; views show the bands in `allProcessSections` order.
enum class ProcessSection {
    apps = 0,
    background = 1,
    system = 2,
};

inline constexpr std::array<ProcessSection, 3> allProcessSections{ProcessSection::apps, ProcessSection::background,
                                                                  ProcessSection::system};

constexpr int rawValue(ProcessSection section)
{
    return static_cast<int>(section);
}

constexpr std::optional<ProcessSection> processSectionFromRaw(int raw)
{
    // The bounds match the enumerators: 2 gives system, 3 and -1 give nothing. A further band
    // needs the upper bound raised, along with an entry in the array above.
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<ProcessSection>(raw);
}

inline QString title(ProcessSection section)
{
    switch (section) {
    case ProcessSection::apps:
        return QStringLiteral("Apps");
    case ProcessSection::background:
        return QStringLiteral("Background processes");
    case ProcessSection::system:
        return QStringLiteral("System processes");
    }
    return {};
}

} // namespace corvint
