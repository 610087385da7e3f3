/*
 * Turns process figures into grid cells: text, colour, meter and weight. Most figures are
 * formatted first; a text that reads as zero gives a dimmed cell, another one a cell with a meter
 * that turns bold from 0.6. A figure the system withholds becomes a dash whose tooltip says why.
 * The icon lookup is the one piece of shared state that can change; the dash cells are made once
 * and reused.
 */
#include "ui/shared/ProcessCells.h"

#include "core/Format.h"
#include "core/FriendlyNames.h"
#include "core/OutsideText.h"
#include "core/ProcessActions.h"
#include "platform/PlatformWords.h"
#include "ui/kit/Icons.h"
#include "ui/shared/ProcessTexts.h"

#include <QHash>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace corvint::ProcessCells {

namespace {

// Handed out by reference so that setProcessIconLookup can replace the stored function.
ProcessIconLookup &iconLookup()
{
    static ProcessIconLookup lookup = Icons::forProcess;
    return lookup;
}

// The meter is set to 0 here, while a dash leaves it unset: a known zero is not the same as an
// unknown figure.
GridCell dimmed(const QString &text)
{
    GridCell cell;
    cell.text = text;
    cell.textColor = CellColor::tertiaryLabel();
    cell.meter = 0;
    return cell;
}

GridCell figure(const QString &text, double meter)
{
    GridCell cell;
    cell.text = text;
    cell.meter = meter;
    cell.bold = meter >= 0.6;
    return cell;
}

GridCell share(double value)
{
    // The choice rests on the formatted text, so a small value that rounds to "0%" is dimmed as
    // well. The meter runs at twice the share: 0.3 gives 0.6 and turns bold, 0.5 gives 1.
    const QString text = Format::percent(value);
    return text == QLatin1String("0%") ? dimmed(text) : figure(text, 2 * value);
}

} // namespace

// Returns a shared constant cell, so a caller that wants to change it needs its own copy.
const GridCell &dash(Withheld why)
{
    static const auto made = [](const QString &tooltip) {
        GridCell cell;
        cell.text = QStringLiteral("\u2014");
        cell.textColor = CellColor::tertiaryLabel();
        cell.tooltip = tooltip;
        return cell;
    };
    static const GridCell system = made(PlatformWords::apply(
        QStringLiteral("macOS doesn't share this figure for processes that belong to the system.")));
    static const GridCell otherUser =
        made(QStringLiteral("Linux doesn't share this figure for other users' processes."));
    // An own process is closed to its user when it runs with raised rights or marked itself undumpable.
    static const GridCell ownProcess = made(QStringLiteral(
        "Linux doesn't share this figure for this process: it runs with raised privileges or keeps its details "
        "private."));
    switch (why) {
    case Withheld::otherUser:
        return otherUser;
    case Withheld::ownProcess:
        return ownProcess;
    // Leaves the switch for the return at the end, which also covers a value outside the enum.
    case Withheld::system:
        break;
    }
    return system;
}

Withheld withheld(const ProcSample &process)
{
    // Comes before the account test, so when the current user is itself a system account, its own
    // processes get the own-process reason.
    if (process.isCurrentUser)
        return Withheld::ownProcess;
    return ProcessActions::isSystemAccount(process.user) ? Withheld::system : Withheld::otherUser;
}

GridCell name(const QString &title, const ProcSample &sample, const std::optional<QPixmap> &appIcon)
{
    GridCell cell;
    cell.text = OutsideText::isolated(title);
    // The first source that has something wins: the icon passed in, then the lookup's, then a
    // symbol for the process.
    if (appIcon) {
        cell.icon = *appIcon;
    } else if (auto icon = iconLookup() ? iconLookup()(sample) : std::nullopt) {
        cell.icon = std::move(*icon);
    } else {
        cell.iconSymbol = ProcessTexts::symbol(sample);
    }
    // Looked up by the process name and not by the title shown, so a changed title doesn't lose
    // the tooltip.
    if (const auto entry = FriendlyNames::lookup(sample.name))
        cell.tooltip = entry->about;
    return cell;
}

// Efficiency counts only for a running process; a suspended one reads "Suspended" either way.
// Running without efficiency leaves the cell empty.
GridCell status(ProcStatus status, bool efficiency)
{
    GridCell cell;
    switch (status) {
    case ProcStatus::notResponding:
        cell.text = QStringLiteral("Not responding");
        cell.textColor = CellColor::critical();
        cell.bold = true;
        break;
    case ProcStatus::zombie:
        cell.text = QStringLiteral("Ended");
        cell.textColor = CellColor::tertiaryLabel();
        cell.tooltip = QStringLiteral("Exited, waiting for its parent to collect it.");
        break;
    case ProcStatus::suspended:
        cell.text = QStringLiteral("Suspended");
        cell.textColor = CellColor::secondaryLabel();
        cell.trailingSymbol = Icons::symbol(QStringLiteral("pause.circle"), 13, QFont::Normal);
        break;
    case ProcStatus::running:
        if (efficiency) {
            cell.text = QStringLiteral("Efficiency Mode");
            cell.textColor = CellColor::secondaryLabel();
            cell.trailingSymbol = Icons::symbol(QStringLiteral("leaf.fill"), 11, QFont::Normal);
            cell.trailingTint = CellColor::good();
        }
        break;
    }
    return cell;
}

// Adds the state to a cell that already has its content, where status makes a cell of its own. A
// running process without efficiency leaves it untouched.
void badge(ProcStatus status, bool efficiency, GridCell &cell)
{
    switch (status) {
    case ProcStatus::zombie:
        cell.secondary = QStringLiteral("Ended");
        break;
    case ProcStatus::notResponding:
        cell.secondary = QStringLiteral("Not responding");
        cell.secondaryColor = CellColor::critical();
        break;
    case ProcStatus::suspended:
        cell.secondary = QStringLiteral("Suspended");
        cell.trailingSymbol = Icons::symbol(QStringLiteral("pause.circle.fill"), 11, QFont::Normal);
        break;
    case ProcStatus::running:
        if (efficiency) {
            cell.trailingSymbol = Icons::symbol(QStringLiteral("leaf.fill"), 11, QFont::Normal);
            cell.trailingTint = CellColor::good();
            // Replaces any tooltip already there, such as the one name() sets.
            cell.tooltip =
                QStringLiteral("Efficiency mode: it runs at background priority with its disk use throttled.");
            // The leaf has no words of its own, so the note carries them.
            addNote(cell, QStringLiteral("Efficiency Mode"));
        }
        break;
    }
}

void addNote(GridCell &cell, const QString &words)
{
    if (words.isEmpty())
        return;
    // Appends to an earlier note: "PID 12" and then "Efficiency Mode" give "PID 12 Efficiency
    // Mode".
    cell.accessibleNote = cell.accessibleNote && !cell.accessibleNote->isEmpty()
                              ? *cell.accessibleNote + QLatin1Char(' ') + words
                              : words;
}

QString pidNote(std::int32_t pid)
{
    return QStringLiteral("PID %1").arg(pid);
}

GridCell cpu(double value)
{
    return share(value);
}

GridCell gpu(double value)
{
    return share(value);
}

GridCell disk(double rate, const ProcSample &process)
{
    // An unread figure must not look like an idle disk, so this comes before any formatting.
    if (!process.diskKnown)
        return dash(withheld(process));
    const QString text = Format::throughput(rate);
    // The divisor is 50 x 1024 x 1024: a rate of 31,457,280 gives a meter of 0.6 and turns bold.
    return text == QLatin1String("0 KB/s") ? dimmed(text) : figure(text, rate / 52'428'800.0);
}

GridCell net(double rate)
{
    const QString text = Format::bitrate(rate);
    // A rate of 750,000 gives a meter of 0.6 and turns bold.
    return text == QLatin1String("0 Kbps") ? dimmed(text) : figure(text, rate / 1'250'000.0);
}

GridCell power(double energyImpact)
{
    GridCell cell;
    cell.text = Format::powerUsage(energyImpact);
    cell.meter = Format::powerLevel(energyImpact);
    // Bold starts at 0.7 here, not at the 0.6 of the other figures. The colour below follows the
    // raw impact instead of the meter: 0.4 is faintest, 3 is secondary, and from 5 the cell keeps
    // its default colour.
    cell.bold = *cell.meter >= 0.7;
    if (energyImpact < 0.5)
        cell.textColor = CellColor::tertiaryLabel();
    else if (energyImpact < 5)
        cell.textColor = CellColor::secondaryLabel();
    return cell;
}

GridCell memory(std::uint64_t bytes, std::uint64_t total)
{
    GridCell cell;
    cell.text = Format::bytes(bytes);
    // The meter reaches 1 at a quarter of the installed memory: of 16 GB, 4 GB gives 1 and 2.4 GB
    // gives 0.6, which is bold. A total of 0 counts as 1 byte, to avoid dividing by zero.
    cell.meter = static_cast<double>(bytes) / (0.25 * static_cast<double>(std::max<std::uint64_t>(total, 1)));
    cell.bold = *cell.meter >= 0.6;
    return cell;
}

void setProcessIconLookup(ProcessIconLookup lookup)
{
    // An empty function restores the default lookup. Cells made earlier keep the icon they have.
    iconLookup() = lookup ? std::move(lookup) : ProcessIconLookup(Icons::forProcess);
}

} // namespace corvint::ProcessCells
