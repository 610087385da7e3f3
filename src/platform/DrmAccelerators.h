#pragma once

#include "proc/FsRoot.h"

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvint {

// The GPU time one process has used through one device, summed over the engines, in nanoseconds.
struct AcceleratorClient {
    std::int32_t pid = 0;
    std::uint64_t accumulatedGPUTime = 0;

    bool operator==(const AcceleratorClient &) const = default;
};

// Utilisations are percentages; memory is system memory the GPU holds, in bytes.
struct AcceleratorStatistics {
    double deviceUtilization = 0;
    double rendererUtilization = 0;
    std::optional<double> tilerUtilization;
    std::uint64_t inUseSystemMemory = 0;

    bool operator==(const AcceleratorStatistics &) const = default;
};

// One graphics device as the engine reads it.
struct Accelerator {
    // Empty when the device's name is unknown.
    QString model;
    std::optional<AcceleratorStatistics> performanceStatistics;
    std::optional<std::int64_t> coreCount;
    std::vector<AcceleratorClient> userClients;

    bool operator==(const Accelerator &) const = default;
};

// One open DRM file as /proc/<pid>/fdinfo/<fd> describes it.
struct DrmClient {
    std::string driver;
    // The PCI slot of the device ("0000:03:00.0"); empty when the driver doesn't say.
    std::string pdev;
    std::uint64_t clientId = 0;
    // Busy time per engine in nanoseconds ("render", "gfx", "video", ...).
    std::map<std::string, std::uint64_t> engineTime;
    // How many instances of an engine the device has, where more than one.
    std::map<std::string, std::uint64_t> engineCapacity;
    // System memory the client holds (resident where the driver tells it), in bytes.
    std::uint64_t systemMemory = 0;

    std::uint64_t totalEngineTime() const;

    bool operator==(const DrmClient &) const = default;
};

// The DRM devices of /sys/class/drm ("card0", "card1", ...) and their clients among the processes whose open files
// we may read. A device's utilisation is the amdgpu busy figure where there is one, else the busiest engine's
// share of the time since the previous lookup, from the clients' engine times; the first lookup has no previous
// one and gives 0 there.
class DrmAccelerators {
public:
    explicit DrmAccelerators(FsRoot root = FsRoot());

    // now: seconds on any clock that only moves forward, the same one on every call. Nothing when /sys can't be
    // read; an empty list on a machine without DRM devices.
    std::optional<std::vector<Accelerator>> lookup(double now);

    // The fields of one fdinfo text; nothing when it isn't a DRM client (no "drm-client-id").
    static std::optional<DrmClient> parseFdinfo(std::string_view text);

    // A process's open DRM files are found by reading every descriptor's link; that is done again after this long.
    static constexpr double kRescanInterval = 10.0;

private:
    struct Card {
        std::string name;
        std::string pdev;
        std::string ids; // "vendor:device", to notice a different device under the same name
        QString model;
    };
    struct OpenDrmFile {
        int fd = 0;
        std::string node; // "card0", "renderD128"
    };
    struct ProcessFiles {
        std::vector<OpenDrmFile> files;
        double scannedAt = 0;
    };
    struct SeenClient {
        std::int32_t pid = 0;
        DrmClient client;
    };
    using ClientKey = std::pair<std::string, std::uint64_t>; // (pdev, client id)

    void refreshCards();
    std::map<ClientKey, SeenClient> readClients(double now);
    std::vector<OpenDrmFile> scanFiles(const std::string &pid) const;
    std::string nodePdev(const std::string &node) const;

    FsRoot m_root;
    std::vector<Card> m_cards;
    std::unordered_map<std::int32_t, ProcessFiles> m_files;
    std::map<ClientKey, std::map<std::string, std::uint64_t>> m_lastEngineTime;
    std::optional<double> m_lastLookup;
    bool m_sysSeen = false;
};

} // namespace corvint
