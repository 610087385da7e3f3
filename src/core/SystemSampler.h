#pragma once

#include "core/Clock.h"
#include "core/DiskStats.h"
#include "core/MemoryStats.h"
#include "core/SystemStats.h"
#include "platform/BlockStorage.h"
#include "platform/Date.h"
#include "platform/InterfaceAddressWatch.h"
#include "platform/InterfaceAddresses.h"
#include "platform/KernelStats.h"
#include "platform/NetworkInterfaceStats.h"
#include "platform/NetworkInterfaces.h"
#include "platform/RootVolume.h"
#include "proc/FsRoot.h"
#include "proc/KeptFile.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvint {

// Where the machine-wide counters come from: the real system by default; tests point it at a fixture tree and
// canned interface lists.
struct SystemSources {
    FsRoot root = FsRoot();
    // getifaddrs when empty.
    InterfaceAddressProvider interfaceAddresses;
    // statvfs when empty.
    RootVolume::StatvfsFunction statvfs;
    // Its wall reading gives the uptime; the system clock when none.
    const Clock *clock = nullptr;
};

// The machine-wide part of every tick: processor, memory, boot volume and disks, network interfaces, uptime.
// Rates come from the difference to the previous sample. Used on one thread only.
class SystemSampler {
public:
    struct CoreCounters {
        int cpu = 0;
        std::uint64_t user = 0;
        std::uint64_t system = 0;
        std::uint64_t idle = 0;
        std::uint64_t nice = 0;
    };
    struct DiskCounters {
        std::uint64_t read = 0;
        std::uint64_t write = 0;
        std::uint64_t time = 0;
        std::uint64_t ops = 0;
    };
    struct NetCounters {
        std::uint64_t ibytes = 0;
        std::uint64_t obytes = 0;
    };
    struct InterfaceName {
        QString bsdName;
        QString name;
        NetworkInterfaceStats::Kind kind = NetworkInterfaceStats::Kind::other;
    };
    struct Addresses {
        QStringList ipv4;
        QStringList ipv6;
    };

    explicit SystemSampler(SystemSources sources = SystemSources());

    // now: the tick's time in seconds. The elapsed time is the difference to the previous call's now, at least
    // 0.25 s; the first sample takes 1 s and has no rates. GPU figures and process counts are left at their
    // defaults for the caller.
    SystemStats sample(Date now);

    // The kernel's task counters as the last sample read them, the forks before the tasks; none when either file
    // didn't say. Read in this order, two readings that are equal mean that the set of tasks at the second is the
    // one there was when the first reading was done: a task made after the fork counter was read moves it, and one
    // released after the task count was read lowers that unless a later fork (which moves the fork counter) made up
    // for it.
    const std::optional<KernelStats::TaskCounters> &taskCounters() const { return m_taskCounters; }
    // Whether meminfo said swap is in use at the last sample; none when it didn't say.
    std::optional<bool> swapInUse() const { return m_swapInUse; }

    // The processor's brand name; "CPU" when the system doesn't name it.
    static QString chipName(const FsRoot &root = FsRoot());
    static MemoryStats memory(const FsRoot &root = FsRoot());
    // Seconds since boot at the wall-clock time given; 0 when the boot time is unknown.
    static double uptime(const FsRoot &root = FsRoot(), Date wallNow = corvint::now());

    // IPv4 and IPv6 texts per interface, scope suffixes cut and link-local IPv6 addresses left out.
    static std::map<QString, Addresses> addresses(const std::vector<InterfaceAddress> &entries);

    // An up interface whose name starts with one of these is never a reason to look for new hardware.
    static const QStringList &ignoredInterfacePrefixes();

    // How long cached facts stay fresh, in seconds.
    static constexpr double kMinimumElapsed = 0.25;
    static constexpr double kVolumeRefresh = 30;
    static constexpr double kInterfaceNamesRefresh = 300;
    static constexpr double kNewInterfaceRefresh = 10;
    // Which block devices are disks and whether they spin, link speeds, the zram devices.
    static constexpr double kDeviceFactsRefresh = 10;

private:
    CPUStats sampleCPU();
    MemoryStats sampleMemory();
    DiskStats sampleDisk(double dt, Date now);
    // The counted disks' own stat files, summed; false when one can't be read (gone since the last listing).
    bool readDiskFiles(DiskCounters &sums);
    // /proc/diskstats read whole: which disks count, and their sums. `filesFailed`: the disks' files were tried.
    bool listDisks(DiskCounters &sums, bool filesFailed);
    std::vector<NetworkInterfaceStats> sampleNetwork(double dt, Date now);

    SystemSources m_sources;
    // What can't change while the machine runs, read on the first sample.
    std::optional<CPUStats> m_processor;
    // Ascending processor numbers.
    std::vector<std::int64_t> m_efficientProcessors;
    std::vector<CoreCounters> m_lastCPU;
    std::vector<CoreCounters> m_currentCPU;
    std::vector<KernelStats::CoreTicks> m_coreTicks;
    std::optional<DiskCounters> m_lastDisk;
    std::map<std::string, NetCounters, std::less<>> m_lastNet;
    std::optional<Date> m_lastTime;
    // By BSD name.
    std::map<std::string, InterfaceName, std::less<>> m_interfaceNames;
    Date m_interfaceNamesAt = distantPast;
    Date m_diskInfoAt = distantPast;
    DiskStats m_cachedDisk;
    std::optional<std::int64_t> m_bootTime;
    Date m_deviceFactsAt = distantPast;
    BlockStorage::DeviceFactsCache m_deviceFacts;
    NetworkInterfaces::LinkSpeedCache m_linkSpeeds;
    NetworkInterfaces::InterfaceFlags m_interfaceFlags;
    std::vector<NetworkInterfaces::NamedCounters> m_netCounters;
    std::vector<std::string> m_zramDevices;
    std::vector<std::unique_ptr<KeptFile>> m_zramFiles;
    KeptFile m_statFile;
    KeptFile m_loadavgFile;
    KeptFile m_meminfoFile;
    KeptFile m_pressureFile;
    KeptFile m_diskstatsFile;
    // The disks /proc/diskstats last counted, read one by one until the device facts are due again.
    std::vector<std::string> m_diskNames;
    std::vector<std::unique_ptr<KeptFile>> m_diskFiles;
    bool m_disksSolidState = true;
    bool m_listDisks = true;
    KeptFile m_netDevFile;
    std::string m_text;
    std::string m_stallText;
    std::string m_zramText;
    std::string m_loadText;
    std::optional<KernelStats::TaskCounters> m_taskCounters;
    std::optional<bool> m_swapInUse;
    // The system's interface list when the sources give none.
    std::unique_ptr<InterfaceAddressWatch> m_addressWatch;
    std::uint64_t m_addressGeneration = 0;
    std::map<QString, Addresses> m_addressMap;
};

} // namespace corvint
