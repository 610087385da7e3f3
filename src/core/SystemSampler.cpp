/*
 * Turns the kernel's running counters into one snapshot of processor, memory, disk and network per
 * tick. sample() refreshes slow-changing device facts first, then calls the four samplers, which
 * subtract the counters of the previous call from the new ones and store the new ones for the
 * next. Hardware names, volume data, address texts and link speeds are cached, with their own
 * refresh rules. The samplers share the text buffer m_text, so each must finish parsing one file
 * before it reads another into it. A source that can't be read leaves its figures at defaults or
 * cached values and doesn't stop the tick.
 */
#include "core/SystemSampler.h"

#include "platform/CpuTopology.h"
#include "platform/KernelStats.h"
#include "platform/MemoryInfo.h"
#include "platform/PlatformWords.h"
#include "proc/ProcFiles.h"

#include <sys/socket.h>

#include <algorithm>

namespace corvint {

namespace {

// Counters only grow; one that went down (a reset, a replaced device) gives nothing for that interval.
std::uint64_t grown(std::uint64_t now, std::uint64_t before)
{
    // The values are unsigned, so a plain subtraction of 800 from 500 would wrap to a number near
    // 2^64 and show as an enormous rate.
    return now >= before ? now - before : 0;
}

// An interval in which nothing was counted gives 0, where the division would give NaN.
double ratio(std::uint64_t part, std::uint64_t whole)
{
    return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0;
}

} // namespace

// The files take their root from m_sources because the parameter has been moved from by then. This
// relies on m_sources being declared before them in the class, since members are initialized in
// declaration order.
SystemSampler::SystemSampler(SystemSources sources)
    : m_sources(std::move(sources)),
      m_statFile(m_sources.root, "/proc/stat"),
      m_loadavgFile(m_sources.root, "/proc/loadavg"),
      m_meminfoFile(m_sources.root, "/proc/meminfo"),
      m_pressureFile(m_sources.root, "/proc/pressure/memory"),
      m_diskstatsFile(m_sources.root, "/proc/diskstats"),
      m_netDevFile(m_sources.root, "/proc/net/dev")
{}

SystemStats SystemSampler::sample(Date now)
{
    SystemStats stats;
    // The lower bound keeps two calls close together from inflating rates, and a time that went
    // backwards from making them negative: 1000 bytes over 0.1 s count as 4000 per second, not
    // 10000.
    const double dt = m_lastTime ? std::max(kMinimumElapsed, now - *m_lastTime) : 1.0;
    // This runs ahead of the samplers because they use what it resets: the zram files for memory,
    // the disk listing flag for disks, the speed cache for network.
    if (now - m_deviceFactsAt > kDeviceFactsRefresh) {
        m_deviceFactsAt = now;
        m_deviceFacts.recheckSolidState();
        m_listDisks = true;
        m_linkSpeeds.clear();
        std::vector<std::string> zram = MemoryInfo::zramDevices(m_sources.root);
        // The file objects are rebuilt only when the set of names changed; otherwise the existing
        // ones go on being used.
        if (zram != m_zramDevices) {
            m_zramFiles.clear();
            for (const std::string &name : zram)
                m_zramFiles.push_back(std::make_unique<KeptFile>(m_sources.root, "/sys/block/" + name + "/mm_stat"));
            m_zramDevices = std::move(zram);
        }
    }
    // sampleCPU() has to come before the uptime below, as it is what fills m_bootTime from
    // /proc/stat.
    stats.cpu = sampleCPU();
    stats.memory = sampleMemory();
    stats.disk = sampleDisk(dt, now);
    stats.networks = sampleNetwork(dt, now);
    // The boot time is a wall-clock time, so the uptime needs a wall reading and not the tick's
    // own time. The bound at 0 covers a clock set to before the boot.
    const Date wallNow = (m_sources.clock ? *m_sources.clock : Clock::system()).wall();
    stats.uptime = m_bootTime ? std::max(0.0, wallNow - static_cast<double>(*m_bootTime)) : 0;
    m_lastTime = now;
    return stats;
}

QString SystemSampler::chipName(const FsRoot &root)
{
    const QString brand = CpuTopology::brandString(root);
    return brand.isEmpty() ? QStringLiteral("CPU") : brand;
}

namespace {

// Shared by the one-off reading and the sampler, so that both derive pressure by the same rule.
MemoryStats memoryStats(const MemoryInfo::MemoryCounters &counters)
{
    MemoryStats m;
    m.total = counters.total;
    m.app = counters.app;
    m.wired = counters.wired;
    m.compressed = counters.compressed;
    m.cached = counters.cached;
    m.free = counters.free;
    m.swapUsed = counters.swapUsed;
    m.swapTotal = counters.swapTotal;
    // The level is a percentage still available, turned round into pressure: 35 gives 0.65 and 100
    // gives 0. A missing level becomes 0, which is outside 1 to 100 and reports no pressure.
    const std::int64_t level = counters.availableLevel.value_or(0);
    m.pressure = level >= 1 && level <= 100 ? static_cast<double>(100 - level) / 100.0 : 0;
    // 1 is the lowest level reported: a missing value, 0 or 1 all give 1, and larger values pass
    // unchanged.
    m.pressureLevel = counters.pressureLevel && *counters.pressureLevel > 1 ? *counters.pressureLevel : 1;
    return m;
}

} // namespace

MemoryStats SystemSampler::memory(const FsRoot &root)
{
    return memoryStats(MemoryInfo::read(root));
}

MemoryStats SystemSampler::sampleMemory()
{
    // Cleared first, so that a failed read reports "unknown" and not the answer of an earlier
    // tick.
    m_swapInUse.reset();
    if (!m_meminfoFile.read(m_text))
        return memoryStats({});
    if (const auto used = ProcFiles::swapUsedKb(m_text))
        m_swapInUse = *used > 0;
    // Stall and zram texts have buffers of their own because m_text must still hold meminfo when
    // combine() parses it at the end.
    const bool hasStalls = m_pressureFile.read(m_stallText);
    const std::string_view stalls = m_stallText;
    std::uint64_t zram = 0;
    for (const auto &file : m_zramFiles) {
        // A device whose file can't be read or parsed adds nothing; the others still count.
        if (file->read(m_zramText))
            zram += MemoryInfo::zramMemoryUsed(m_zramText).value_or(0);
    }
    return memoryStats(MemoryInfo::combine(m_text, zram, hasStalls ? &stalls : nullptr));
}

double SystemSampler::uptime(const FsRoot &root, Date wallNow)
{
    // Reads the boot time anew on each call, unlike sample(), which keeps the first one it found.
    const auto boot = KernelStats::bootTime(root);
    if (!boot)
        return 0;
    return std::max(0.0, wallNow - static_cast<double>(*boot));
}

CPUStats SystemSampler::sampleCPU()
{
    const FsRoot &root = m_sources.root;
    if (!m_processor) {
        // /proc/cpuinfo is slow to make and the sysfs topology takes one read per processor.
        m_processor = CPUStats();
        m_processor->model = chipName(root);
        const auto clusters = CpuTopology::clusters(root);
        m_processor->performanceCores = clusters.performance;
        m_processor->efficiencyCores = clusters.efficiency;
        m_efficientProcessors = CpuTopology::efficientProcessors(root);
    }
    CPUStats s;
    s.model = m_processor->model;
    s.performanceCores = m_processor->performanceCores;
    s.efficiencyCores = m_processor->efficiencyCores;
    // /proc/stat before /proc/loadavg: see taskCounters().
    const bool statRead = m_statFile.read(m_text);
    // Tried again on each sample until a parse succeeds, then kept for the life of the sampler.
    if (statRead && !m_bootTime)
        m_bootTime = KernelStats::parseBootTime(m_text);
    const auto forks = statRead ? KernelStats::parseForks(m_text) : std::nullopt;
    const bool ticksRead = statRead && KernelStats::parseCoreTicks(m_text, m_coreTicks);
    // Reset first, so the pair exists only when both halves come from this very sample; a stale
    // half would make comparisons of two readings meaningless.
    m_taskCounters.reset();
    if (m_loadavgFile.read(m_loadText)) {
        if (const auto load = KernelStats::parseLoadAverage(m_loadText))
            s.loadAverage = *load;
        const auto tasks = KernelStats::parseTaskCount(m_loadText);
        if (forks && tasks)
            m_taskCounters = KernelStats::TaskCounters{*forks, *tasks};
    }
    // The load average and task counters are already set here. m_lastCPU stays as it was, so the
    // next good sample spans the longer gap; its shares remain right, being ticks over ticks with
    // no elapsed time involved.
    if (!ticksRead)
        return s;
    // Two buffers taking turns: no allocation once they have room for every core.
    std::vector<CoreCounters> &current = m_currentCPU;
    current.clear();
    for (const auto &t : m_coreTicks)
        current.push_back({t.cpu, t.user, t.system, t.idle, t.nice});

    // Processors going offline or online change the set of cores; their counters can't be paired then.
    const bool sameCores = current.size() == m_lastCPU.size() &&
                           std::equal(current.begin(), current.end(), m_lastCPU.begin(),
                                      [](const CoreCounters &a, const CoreCounters &b) { return a.cpu == b.cpu; });
    if (sameCores) {
        std::uint64_t sumUser = 0, sumSystem = 0, sumAll = 0;
        s.perCore.reserve(current.size());
        for (std::size_t i = 0; i < current.size(); ++i) {
            const auto &cur = current[i];
            const auto &before = m_lastCPU[i];
            // Time of niced processes counts as user time. With 30 user, 10 nice, 20 system and 40
            // idle ticks gained, the core shows 60 of 100, or 0.6.
            const std::uint64_t user = grown(cur.user, before.user) + grown(cur.nice, before.nice);
            const std::uint64_t system = grown(cur.system, before.system);
            const std::uint64_t all = user + system + grown(cur.idle, before.idle);
            s.perCore.push_back(ratio(user + system, all));
            sumUser += user;
            sumSystem += system;
            sumAll += all;
        }
        // Totals are weighted by ticks and aren't the mean of the cores: 50 busy of 100 on one
        // core and 0 of 300 on another give 0.125, not 0.25.
        s.user = ratio(sumUser, sumAll);
        s.system = ratio(sumSystem, sumAll);
        s.total = ratio(sumSystem + sumUser, sumAll);
    } else {
        // Also the path of the first sample, when there are no earlier counters. One zero per core
        // keeps perCore as long as coreKinds.
        s.perCore.assign(current.size(), 0.0);
    }
    // Without known efficient processors coreKinds stays empty, so readers can't assume one entry
    // per core. The binary search depends on the list being in ascending order.
    if (!m_efficientProcessors.empty()) {
        s.coreKinds.reserve(current.size());
        for (const auto &core : current) {
            const bool efficient = std::binary_search(m_efficientProcessors.begin(), m_efficientProcessors.end(),
                                                      static_cast<std::int64_t>(core.cpu));
            s.coreKinds.push_back(efficient ? CPUStats::CoreKind::efficiency : CPUStats::CoreKind::performance);
        }
    }
    // Makes this sample the base of the next, also after the set of cores changed, so shares
    // resume one sample later.
    std::swap(m_lastCPU, current);
    return s;
}

DiskStats SystemSampler::sampleDisk(double dt, Date now)
{
    // The time is noted before the read, so a failure keeps the old name and sizes and isn't
    // retried until the interval has passed again.
    if (now - m_diskInfoAt > kVolumeRefresh) {
        m_diskInfoAt = now;
        if (const auto volume = RootVolume::read(m_sources.root, m_sources.statvfs)) {
            m_cachedDisk.name = volume->name.isEmpty() ? PlatformWords::defaultVolumeName() : volume->name;
            m_cachedDisk.capacity = volume->capacity;
            m_cachedDisk.available = volume->available;
        }
    }

    // A disk attached since the last listing is counted from the next one, at most ten seconds later; one that left
    // fails its read and brings the listing at once.
    DiskCounters sums;
    // The single files are skipped when a listing is due or no disk is known. If one of them
    // fails, listDisks() takes over within the same call, so the tick still gets its figures.
    const bool tryFiles = !m_listDisks && !m_diskFiles.empty();
    bool read = tryFiles && readDiskFiles(sums);
    if (!read)
        read = listDisks(sums, tryFiles);

    DiskStats disk;
    disk.name = m_cachedDisk.name;
    disk.capacity = m_cachedDisk.capacity;
    disk.available = m_cachedDisk.available;
    disk.isSSD = read ? m_disksSolidState : true;
    if (m_lastDisk) {
        const std::uint64_t time = grown(sums.time, m_lastDisk->time);
        const std::uint64_t ops = grown(sums.ops, m_lastDisk->ops);
        disk.readRate = static_cast<double>(grown(sums.read, m_lastDisk->read)) / dt;
        disk.writeRate = static_cast<double>(grown(sums.write, m_lastDisk->write)) / dt;
        // Disk time is in nanoseconds: 0.5e9 over 2 s gives 0.25. Times of several disks are added
        // together and can exceed the elapsed time, hence the cap at 1.
        disk.activeTime = std::min(1.0, static_cast<double>(time) / (dt * 1e9));
        // Average milliseconds per operation: 6e6 ns over 3 operations give 2. No operations give
        // 0 and avoid a division by zero.
        disk.responseTime = ops > 0 ? static_cast<double>(time) / static_cast<double>(ops) / 1e6 : 0;
    }
    // After a failed read, zeros as the previous sums would make the next interval report every byte since boot.
    if (read)
        m_lastDisk = sums;
    else
        m_lastDisk.reset();
    return disk;
}

bool SystemSampler::readDiskFiles(DiskCounters &sums)
{
    sums = {};
    for (const auto &file : m_diskFiles) {
        const auto counters = file->read(m_text) ? BlockStorage::parseStat(m_text) : std::nullopt;
        // The sums are partial at this point and must not be used; listDisks() starts again from
        // zero.
        if (!counters)
            return false;
        sums.read += counters->bytesRead;
        sums.write += counters->bytesWritten;
        sums.time += counters->totalTime;
        sums.ops += counters->operations;
    }
    return true;
}

bool SystemSampler::listDisks(DiskCounters &sums, bool filesFailed)
{
    sums = {};
    std::vector<std::string> names;
    const bool read = m_diskstatsFile.read(m_text);
    if (read) {
        const BlockStorage::DiskTotals totals =
            BlockStorage::physicalTotals(m_sources.root, m_text, m_deviceFacts, &names);
        // When no answer on the disk type comes back, the disks count as solid state, the same
        // default sampleDisk() uses after a failed read.
        m_disksSolidState = totals.solidState.value_or(true);
        sums.read = totals.bytesRead;
        sums.write = totals.bytesWritten;
        sums.time = totals.totalTime;
        sums.ops = totals.operations;
    }
    // The same disks whose files failed: the listing serves until the device facts are due again.
    m_listDisks = filesFailed && names == m_diskNames;
    // If the listing failed or found no disk, names is empty and the file list is emptied too,
    // which makes the next sample list again.
    if (names != m_diskNames) {
        m_diskFiles.clear();
        for (const std::string &name : names)
            m_diskFiles.push_back(std::make_unique<KeptFile>(m_sources.root, BlockStorage::statPath(name)));
        m_diskNames = std::move(names);
    }
    return read;
}

const QStringList &SystemSampler::ignoredInterfacePrefixes()
{
    // Matched as plain beginnings of a name: "veth" covers veth12, while "br-" with its dash
    // leaves br0 able to trigger a search.
    static const QStringList prefixes{
        QStringLiteral("lo"),     QStringLiteral("utun"),  QStringLiteral("awdl"),   QStringLiteral("llw"),
        QStringLiteral("anpi"),   QStringLiteral("ap"),    QStringLiteral("gif"),    QStringLiteral("stf"),
        QStringLiteral("bridge"), QStringLiteral("veth"),  QStringLiteral("docker"), QStringLiteral("br-"),
        QStringLiteral("virbr"),  QStringLiteral("vnet"),  QStringLiteral("tun"),    QStringLiteral("tap"),
        QStringLiteral("wg"),     QStringLiteral("dummy"), QStringLiteral("ifb"),
    };
    return prefixes;
}

std::map<QString, SystemSampler::Addresses> SystemSampler::addresses(const std::vector<InterfaceAddress> &entries)
{
    std::map<QString, Addresses> out;
    for (const auto &entry : entries) {
        if (entry.family() != AF_INET && entry.family() != AF_INET6)
            continue;
        const auto host = InterfaceAddresses::numericHost(entry);
        if (!host)
            continue;
        QString text = QString::fromStdString(*host);
        // Cuts the zone from a scoped address: "fe80::1%eth0" becomes "fe80::1".
        const qsizetype scope = text.indexOf(u'%');
        if (scope >= 0)
            text.truncate(scope);
        // The entry is made before link-local addresses are dropped, so an interface may be
        // present with both lists empty. Callers must check the lists and not just whether the
        // name is found.
        Addresses &a = out[QString::fromStdString(entry.name)];
        if (entry.family() == AF_INET)
            a.ipv4.append(text);
        else if (!text.startsWith(QLatin1StringView("fe80")))
            a.ipv6.append(text);
    }
    return out;
}

std::vector<NetworkInterfaceStats> SystemSampler::sampleNetwork(double dt, Date now)
{
    static const std::vector<InterfaceAddress> none;
    std::optional<std::vector<InterfaceAddress>> given;
    // Points at whichever list applies, so the watch's list isn't copied on each tick. An empty
    // optional means the list couldn't be had.
    const std::optional<std::vector<InterfaceAddress>> *entries = &given;
    bool listChanged = true;
    // A supplied provider has no generation to compare, so its list counts as changed on each
    // sample.
    if (m_sources.interfaceAddresses) {
        given = m_sources.interfaceAddresses();
    } else {
        if (!m_addressWatch)
            m_addressWatch = std::make_unique<InterfaceAddressWatch>();
        entries = &m_addressWatch->current();
        listChanged = m_addressWatch->generation() != m_addressGeneration || !*entries;
        m_addressGeneration = m_addressWatch->generation();
    }
    const std::vector<InterfaceAddress> &list = *entries ? **entries : none;
    // The flags must be current before the counters are read below, which take them as input.
    if (listChanged)
        m_interfaceFlags = NetworkInterfaces::flagsByName(list);
    if (m_netDevFile.read(m_text))
        NetworkInterfaces::counters(m_sources.root, m_text, m_interfaceFlags, m_linkSpeeds, m_netCounters);
    else
        m_netCounters.clear();

    const bool newInterface =
        std::any_of(m_netCounters.begin(), m_netCounters.end(), [this](const NetworkInterfaces::NamedCounters &c) {
            if (!c.counters.up || m_interfaceNames.contains(c.name))
                return false;
            const QLatin1StringView name(c.name.data(), static_cast<qsizetype>(c.name.size()));
            return std::none_of(ignoredInterfacePrefixes().begin(), ignoredInterfacePrefixes().end(),
                                [&name](const QString &prefix) { return name.startsWith(prefix); });
        });
    // An up interface that the hardware search doesn't return stays unknown and would ask for a
    // search on each tick; the shorter interval limits that to one in about ten seconds.
    if (m_interfaceNames.empty() || now - m_interfaceNamesAt > kInterfaceNamesRefresh ||
        (newInterface && now - m_interfaceNamesAt > kNewInterfaceRefresh)) {
        m_interfaceNames.clear();
        for (const auto &[name, hw] : NetworkInterfaces::hardwareInterfaces(m_sources.root))
            m_interfaceNames[name.toStdString()] = {name, hw.displayName, hw.kind};
        m_interfaceNamesAt = now;
    }

    // Address texts take a name service call each: made again only for a new list.
    if (listChanged)
        m_addressMap = addresses(list);
    const std::map<QString, Addresses> &addressMap = m_addressMap;
    std::vector<NetworkInterfaceStats> out;
    for (const auto &[key, info] : m_interfaceNames) {
        // /proc/net/dev names an interface once; the last line would win if it didn't.
        const auto c = std::find_if(m_netCounters.rbegin(), m_netCounters.rend(),
                                    [&key = key](const NetworkInterfaces::NamedCounters &n) { return n.name == key; });
        // Only names from the hardware search get this far; one without counters in this reading
        // is left out of the result.
        if (c == m_netCounters.rend())
            continue;
        const NetworkInterfaces::InterfaceCounters &counters = c->counters;
        NetworkInterfaceStats n(info.bsdName, info.name, info.kind);
        if (const auto a = addressMap.find(info.bsdName); a != addressMap.end()) {
            n.ipv4 = a->second.ipv4;
            n.ipv6 = a->second.ipv6;
        }
        auto last = m_lastNet.find(key);
        if (last != m_lastNet.end()) {
            n.receiveRate = static_cast<double>(grown(counters.ibytes, last->second.ibytes)) / dt;
            n.sendRate = static_cast<double>(grown(counters.obytes, last->second.obytes)) / dt;
        } else {
            last = m_lastNet.emplace(key, NetCounters()).first;
        }
        // Stored even when the interface is then hidden, so that its first visible rate covers one
        // interval and not all bytes since boot.
        last->second = {counters.ibytes, counters.obytes};
        n.linkSpeed = counters.baud;
        n.isUp = counters.up;
        const bool hasAddress = !n.ipv4.isEmpty() || !n.ipv6.isEmpty();
        // Shown when up with an address, or when bytes came in during this interval even without
        // one. On its first sample an interface has no rate, so only the first condition can admit
        // it.
        if ((n.isUp && hasAddress) || (counters.ibytes != 0 && n.receiveRate > 0))
            out.push_back(std::move(n));
    }
    // Wi-Fi comes first, then names in text order, in which eth10 precedes eth2.
    std::stable_sort(out.begin(), out.end(), [](const NetworkInterfaceStats &a, const NetworkInterfaceStats &b) {
        const bool aWifi = a.kind == NetworkInterfaceStats::Kind::wifi;
        const bool bWifi = b.kind == NetworkInterfaceStats::Kind::wifi;
        if (aWifi != bWifi)
            return aWifi;
        return a.bsdName < b.bsdName;
    });
    return out;
}

} // namespace corvint
