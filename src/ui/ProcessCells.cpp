/*
 * Turns process samples into grid cells: text, colour, meter, weight, icon and tooltip. A column
 * id picks the figure to show in one function and the number to sort by in another, and the two
 * handle the same set of ids. Figures that read as zero are dimmed, and large ones turn bold.
 * Icons come from a replaceable lookup shared by all callers, with a symbol chosen by process name
 * as the last resort.
 */
#include "ui/ProcessCells.h"

#include "core/Format.h"
#include "core/FriendlyNames.h"
#include "platform/HostMachine.h"
#include "platform/PlatformWords.h"
#include "ui/Icons.h"

#include <QHash>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace corvint::ProcessCells {

namespace {

using SymbolRows = std::initializer_list<std::pair<const char *, std::initializer_list<const char *>>>;

// Turns the rows inside out, from a symbol with its names to one entry per name. A name listed
// twice would keep the symbol of its last row.
QHash<QString, QString> symbolTable(SymbolRows rows)
{
    QHash<QString, QString> table;
    for (const auto &[symbol, names] : rows)
        for (const char *name : names)
            table.insert(QString::fromLatin1(name), QString::fromLatin1(symbol));
    return table;
}

// Built on the first call and kept, so the reference stays valid. Names match exactly, which is
// why both "python" and "Python" are listed.
const QHash<QString, QString> &designedSymbols()
{
    static const QHash<QString, QString> table = symbolTable({
        {"magnifyingglass", {"corespotlightd", "Spotlight"}},
        {"cpu", {"kernel_task"}},
        {"power", {"launchd"}},
        {"macwindow", {"WindowServer"}},
        {"clock.arrow.circlepath", {"backupd", "backupd-helper"}},
        {"speaker.wave.2", {"coreaudiod", "audiomxd"}},
        {"location", {"locationd"}},
        {"icloud", {"cloudd", "bird", "fileproviderd"}},
        {"arrow.down.circle", {"softwareupdated"}},
        {"lock", {"syspolicyd", "securityd", "trustd", "opendirectoryd", "authd"}},
        {"bolt", {"powerd", "thermalmonitord"}},
        {"wifi", {"airportd", "wifip2pd", "wifianalyticsd"}},
        {"network", {"mDNSResponder", "configd", "symptomsd", "networkserviceproxy", "nesessionmanager"}},
        {"photo", {"photoanalysisd", "photolibraryd", "mediaanalysisd"}},
        {"terminal", {"zsh",       "bash",       "sh",      "fish",   "login", "tmux",  "screen",         "ssh",
                      "sshd",      "python",     "python3", "Python", "node",  "ruby",  "perl",           "java",
                      "osascript", "caffeinate", "sleep",   "git",    "make",  "swift", "swift-frontend", "claude"}},
    });
    return table;
}

// The processes of a Linux desktop, consulted after the table above.
const QHash<QString, QString> &linuxSymbols()
{
    static const QHash<QString, QString> table = symbolTable({
        {"power", {"systemd"}},
        {"macwindow", {"Xorg", "Xwayland", "gnome-shell", "kwin_x11", "kwin_wayland"}},
        {"speaker.wave.2", {"pipewire", "wireplumber", "pulseaudio"}},
        {"network", {"NetworkManager", "systemd-resolved", "avahi-daemon"}},
        {"wifi", {"wpa_supplicant", "iwd"}},
        {"lock", {"polkitd", "gnome-keyring-daemon"}},
        {"bolt", {"upowerd", "thermald"}},
        {"magnifyingglass", {"tracker-miner-fs-3", "baloo_file"}},
        {"arrow.down.circle", {"packagekitd"}},
    });
    return table;
}

// Holds the one lookup that name() reads and setProcessIconLookup() replaces. It returns a
// reference so that the setter can assign through it.
ProcessIconLookup &iconLookup()
{
    static ProcessIconLookup lookup = Icons::forProcess;
    return lookup;
}

GridCell dimmed(const QString &text)
{
    GridCell cell;
    cell.text = text;
    cell.textColor = CellColor::tertiaryLabel();
    // A meter is set, but at zero, which differs from leaving the meter unset as dash() does.
    cell.meter = 0;
    return cell;
}

// The meter isn't limited to 1 here, so a busy process can pass a larger value on to the cell.
GridCell figure(const QString &text, double meter)
{
    GridCell cell;
    cell.text = text;
    cell.meter = meter;
    cell.bold = meter >= 0.6;
    return cell;
}

// Dimming goes by the formatted text, so a tiny value that rounds to "0%" is dimmed as well. The
// meter is doubled: a share of 0.35 gives 0.7 and bold text, and 0.5 already gives 1.
GridCell share(double value)
{
    const QString text = Format::percent(value);
    return text == QLatin1String("0%") ? dimmed(text) : figure(text, 2 * value);
}

} // namespace

// One cell, made on the first call and shared by reference. Only its colour and tooltip are set;
// text and meter keep their defaults.
const GridCell &dash()
{
    static const GridCell cell = [] {
        GridCell made;
        made.textColor = CellColor::tertiaryLabel();
        made.tooltip = PlatformWords::apply(
            QStringLiteral("macOS doesn't share this figure for processes that belong to the system."));
        return made;
    }();
    return cell;
}

// The icon is the caller's if given, else the lookup's, else a symbol by name; the lookup isn't
// called when the caller supplies an icon. The tooltip is found by the sample's own name, not by
// the title shown.
GridCell name(const QString &title, const ProcSample &sample, const std::optional<QPixmap> &appIcon)
{
    GridCell cell;
    cell.text = title;
    if (appIcon) {
        cell.icon = *appIcon;
    } else if (auto icon = iconLookup() ? iconLookup()(sample) : std::nullopt) {
        cell.icon = std::move(*icon);
    } else {
        cell.iconSymbol = symbol(sample);
    }
    if (const auto entry = FriendlyNames::lookup(sample.name))
        cell.tooltip = entry->about;
    return cell;
}

// Efficiency counts only for a running process, so a suspended one shows just "Suspended". A
// process running normally gets an empty cell.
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

// Adds the state to a cell that is already filled in, so it has to come after name(), which starts
// a new cell. The fields a state doesn't mention keep their values.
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
            // Replaces a tooltip that name() may have set.
            cell.tooltip =
                QStringLiteral("Efficiency mode: it runs at background priority with its disk use throttled.");
        }
        break;
    }
}

GridCell cpu(double value)
{
    return share(value);
}

GridCell gpu(double value)
{
    return share(value);
}

// An unknown rate gets the dash, so that it isn't mistaken for a measured zero.
GridCell disk(double rate, bool known)
{
    if (!known)
        return dash();
    const QString text = Format::throughput(rate);
    // A rate of 52,428,800 gives a meter of 1, and text turns bold from 0.6 of that, 31,457,280.
    // The literal must match the formatter's spelling of zero, or idle rows would no longer be
    // dimmed.
    return text == QLatin1String("0 KB/s") ? dimmed(text) : figure(text, rate / 52'428'800.0);
}

// Works as disk() does with a smaller scale: 1,250,000 gives a meter of 1 and 750,000 is where
// bold begins.
GridCell net(double rate)
{
    const QString text = Format::bitrate(rate);
    return text == QLatin1String("0 Kbps") ? dimmed(text) : figure(text, rate / 1'250'000.0);
}

// The text's tone follows the raw impact while meter and weight follow the level derived from it.
// An impact of 0.2 is tertiary, 3 is secondary, and from 5 the default colour stays.
GridCell power(double energyImpact)
{
    GridCell cell;
    cell.text = Format::powerUsage(energyImpact);
    cell.meter = Format::powerLevel(energyImpact);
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
    // The meter is measured against a quarter of the total: with 16 GiB in all, 1 GiB gives 0.25
    // and bold starts at 2.4 GiB. A total of 0 counts as 1 to avoid dividing by zero.
    cell.meter = static_cast<double>(bytes) / (0.25 * static_cast<double>(std::max<std::uint64_t>(total, 1)));
    cell.bold = *cell.meter >= 0.6;
    return cell;
}

// An id that isn't one of these figures gives nullopt, which leaves the column to the caller.
std::optional<GridCell> processFigure(const ProcSample &p, const QString &column, std::uint64_t memoryTotal)
{
    if (column == QLatin1String("pid")) {
        GridCell cell;
        cell.text = QString::number(p.pid);
        return cell;
    }
    if (column == QLatin1String("cpu"))
        return cpu(p.cpu);
    if (column == QLatin1String("memory"))
        return memory(p.memory, memoryTotal);
    if (column == QLatin1String("disk"))
        return disk(p.diskRate(), p.diskKnown);
    if (column == QLatin1String("network"))
        return net(p.netRate());
    if (column == QLatin1String("gpu"))
        return gpu(p.gpu);
    if (column == QLatin1String("power"))
        return power(p.energyImpact);
    return std::nullopt;
}

// Sorts by the raw number, not the shown text, so rows that all read "0%" still have an order
// among themselves. A column added to processFigure() needs its key here too.
std::optional<SortKey> processFigureKey(const ProcSample &p, const QString &column)
{
    if (column == QLatin1String("pid"))
        return SortKey::number(p.pid);
    if (column == QLatin1String("cpu"))
        return SortKey::number(p.cpu);
    if (column == QLatin1String("memory"))
        return SortKey::number(static_cast<double>(p.memory));
    if (column == QLatin1String("disk"))
        return SortKey::number(p.diskRate());
    if (column == QLatin1String("network"))
        return SortKey::number(p.netRate());
    if (column == QLatin1String("gpu"))
        return SortKey::number(p.gpu);
    if (column == QLatin1String("power"))
        return SortKey::number(p.energyImpact);
    return std::nullopt;
}

// An empty function restores the default lookup, so a caller can undo an override by passing
// nothing.
void setProcessIconLookup(ProcessIconLookup lookup)
{
    iconLookup() = lookup ? std::move(lookup) : ProcessIconLookup(Icons::forProcess);
}

// The machine string is compared once, on the first call, and the answer is kept.
bool appleSilicon()
{
    static const bool arm = HostMachine::machine() == QLatin1String("aarch64");
    return arm;
}

// Unlisted machine strings pass through unchanged, so "riscv64" is shown as it is.
QString architectureWord(const QString &machine)
{
    if (machine == QLatin1String("aarch64"))
        return QStringLiteral("ARM64");
    if (machine == QLatin1String("x86_64"))
        return QStringLiteral("x86-64");
    return machine;
}

const QString &hostArchitecture()
{
    static const QString word = architectureWord(HostMachine::machine());
    return word;
}

QString symbol(const ProcSample &sample)
{
    const QString &name = sample.name;
    // Prefixes come first because these names occur with suffixes, such as "mds_stores". After
    // them the designed table wins over the Linux one, and an unlisted name gets the gear.
    if (name.startsWith(QLatin1String("mdworker")) || name.startsWith(QLatin1String("mds")))
        return QStringLiteral("magnifyingglass");
    if (const auto it = designedSymbols().constFind(name); it != designedSymbols().constEnd())
        return *it;
    if (const auto it = linuxSymbols().constFind(name); it != linuxSymbols().constEnd())
        return *it;
    return QStringLiteral("gearshape");
}

} // namespace corvint::ProcessCells
