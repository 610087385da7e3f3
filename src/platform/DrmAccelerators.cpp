#include "platform/DrmAccelerators.h"

#include "platform/PciIds.h"
#include "proc/ProcText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_set>

namespace corvint {

namespace {

constexpr double kMinimumElapsed = 0.25;

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// "card" followed by digits only: the devices themselves, not their connectors ("card0-DP-1").
std::optional<int> cardNumber(std::string_view name)
{
    if (!startsWith(name, "card") || name.size() == 4)
        return std::nullopt;
    const auto n = ProcText::toU64(name.substr(4));
    if (!n || name.substr(4).find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return static_cast<int>(*n);
}

std::optional<std::uint16_t> hexFile(const FsRoot &root, const std::string &path)
{
    const auto text = root.readFile(path);
    if (!text)
        return std::nullopt;
    auto v = ProcText::trim(*text);
    if (startsWith(v, "0x"))
        v.remove_prefix(2);
    std::uint16_t out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out, 16);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size())
        return std::nullopt;
    return out;
}

// "<n>", "<n> KiB" or "<n> MiB".
std::optional<std::uint64_t> memorySize(std::string_view value)
{
    const auto f = ProcText::fields(value);
    if (f.empty() || f.size() > 2)
        return std::nullopt;
    const auto n = ProcText::toU64(f[0]);
    if (!n)
        return std::nullopt;
    if (f.size() == 1)
        return *n;
    if (f[1] == "KiB")
        return *n * 1024;
    if (f[1] == "MiB")
        return *n * 1024 * 1024;
    return std::nullopt;
}

// Memory regions that live in system memory: "system"/"system0" (i915), "gtt" (amdgpu, xe), and "memory", the
// single region of devices without memory of their own.
bool isSystemRegion(std::string_view region)
{
    return startsWith(region, "system") || region == "gtt" || region == "memory";
}

} // namespace

std::uint64_t DrmClient::totalEngineTime() const
{
    std::uint64_t sum = 0;
    for (const auto &[engine, ns] : engineTime)
        sum += ns;
    return sum;
}

DrmAccelerators::DrmAccelerators(FsRoot root) : m_root(std::move(root))
{}

std::optional<DrmClient> DrmAccelerators::parseFdinfo(std::string_view text)
{
    DrmClient c;
    bool hasId = false;
    // Per region: resident, the older "memory" key (which means resident) and total.
    std::map<std::string, std::array<std::optional<std::uint64_t>, 3>, std::less<>> regions;
    for (const auto line : ProcText::lines(text)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const auto key = ProcText::trim(line.substr(0, colon));
        const auto value = ProcText::trim(line.substr(colon + 1));
        if (!startsWith(key, "drm-"))
            continue;
        if (key == "drm-driver") {
            c.driver = std::string(value);
        } else if (key == "drm-pdev") {
            c.pdev = std::string(value);
        } else if (key == "drm-client-id") {
            if (const auto id = ProcText::toU64(value)) {
                c.clientId = *id;
                hasId = true;
            }
        } else if (startsWith(key, "drm-engine-capacity-")) {
            if (const auto n = ProcText::toU64(value); n && *n > 0)
                c.engineCapacity[std::string(key.substr(20))] = *n;
        } else if (startsWith(key, "drm-engine-")) {
            // Busy time: "<n> ns". Cycle counts ("drm-cycles-*") have keys of their own and aren't times.
            const auto f = ProcText::fields(value);
            if (f.size() == 2 && f[1] == "ns") {
                if (const auto ns = ProcText::toU64(f[0]))
                    c.engineTime[std::string(key.substr(11))] = *ns;
            }
        } else {
            int slot = -1;
            std::string_view region;
            for (const auto &[prefix, index] :
                 {std::pair<std::string_view, int>{"drm-resident-", 0}, {"drm-memory-", 1}, {"drm-total-", 2}}) {
                if (startsWith(key, prefix)) {
                    slot = index;
                    region = key.substr(prefix.size());
                    break;
                }
            }
            // "drm-total-cycles-<engine>" shares the prefix but counts cycles.
            if (slot < 0 || startsWith(region, "cycles-") || !isSystemRegion(region))
                continue;
            if (const auto bytes = memorySize(value))
                regions[std::string(region)][static_cast<std::size_t>(slot)] = *bytes;
        }
    }
    if (!hasId)
        return std::nullopt;
    // Resident memory is part of the total: count each region once, by the most precise figure given.
    for (const auto &[region, figures] : regions) {
        for (const auto &figure : figures) {
            if (figure) {
                c.systemMemory += *figure;
                break;
            }
        }
    }
    return c;
}

void DrmAccelerators::refreshCards()
{
    std::vector<std::pair<int, std::string>> names;
    for (const auto &name : m_root.listDir("/sys/class/drm")) {
        if (const auto n = cardNumber(name))
            names.emplace_back(*n, name);
    }
    std::sort(names.begin(), names.end());

    std::vector<Card> cards;
    for (const auto &[number, name] : names) {
        const std::string device = "/sys/class/drm/" + name + "/device";
        Card card;
        card.name = name;
        if (const auto link = m_root.readLink(device))
            card.pdev = std::string(ProcText::baseName(*link));
        const auto vendor = hexFile(m_root, device + "/vendor");
        const auto product = hexFile(m_root, device + "/device");
        card.ids = vendor && product ? std::to_string(*vendor) + ':' + std::to_string(*product) : std::string();
        const auto known = std::find_if(m_cards.begin(), m_cards.end(),
                                        [&](const Card &c) { return c.name == card.name && c.ids == card.ids; });
        if (known != m_cards.end()) {
            card.model = known->model;
        } else {
            if (vendor && product)
                card.model = PciIds::deviceName(m_root, *vendor, *product);
            if (card.model.isEmpty()) {
                const std::string text = m_root.readFile(device + "/product_name").value_or("");
                const auto productName = ProcText::trim(text);
                card.model = QString::fromUtf8(productName.data(), static_cast<qsizetype>(productName.size()));
            }
        }
        cards.push_back(std::move(card));
    }
    m_cards = std::move(cards);
}

std::vector<DrmAccelerators::OpenDrmFile> DrmAccelerators::scanFiles(const std::string &pid) const
{
    std::vector<OpenDrmFile> files;
    const std::string dir = "/proc/" + pid + "/fd";
    for (const auto &fd : m_root.listDir(dir)) {
        const auto number = ProcText::toI64(fd);
        if (!number)
            continue;
        const auto target = m_root.readLink(dir + '/' + fd);
        if (!target || !startsWith(*target, "/dev/dri/"))
            continue;
        const auto node = ProcText::baseName(*target);
        if (startsWith(node, "card") || startsWith(node, "renderD"))
            files.push_back({static_cast<int>(*number), std::string(node)});
    }
    std::sort(files.begin(), files.end(), [](const OpenDrmFile &a, const OpenDrmFile &b) { return a.fd < b.fd; });
    return files;
}

std::string DrmAccelerators::nodePdev(const std::string &node) const
{
    const auto link = m_root.readLink("/sys/class/drm/" + node + "/device");
    return link ? std::string(ProcText::baseName(*link)) : std::string();
}

std::map<DrmAccelerators::ClientKey, DrmAccelerators::SeenClient> DrmAccelerators::readClients(double now)
{
    std::vector<std::int32_t> pids;
    for (const auto &name : m_root.listDir("/proc")) {
        const auto pid = ProcText::toI64(name);
        if (pid && *pid > 0 && *pid <= INT32_MAX)
            pids.push_back(static_cast<std::int32_t>(*pid));
    }
    std::sort(pids.begin(), pids.end());
    const std::unordered_set<std::int32_t> live(pids.begin(), pids.end());
    std::erase_if(m_files, [&live](const auto &entry) { return !live.contains(entry.first); });

    std::map<ClientKey, SeenClient> clients;
    for (const std::int32_t pid : pids) {
        const std::string pidText = std::to_string(pid);
        auto it = m_files.find(pid);
        if (it == m_files.end() || now - it->second.scannedAt >= kRescanInterval) {
            ProcessFiles files{scanFiles(pidText), now};
            it = m_files.insert_or_assign(pid, std::move(files)).first;
        }
        for (const auto &file : it->second.files) {
            const auto text = m_root.readFile("/proc/" + pidText + "/fdinfo/" + std::to_string(file.fd));
            if (!text)
                continue;
            auto client = parseFdinfo(*text);
            if (!client)
                continue;
            if (client->pdev.empty())
                client->pdev = nodePdev(file.node);
            // A client shared by several descriptors or processes is one client: the first holder counts it.
            ClientKey key{client->pdev, client->clientId};
            clients.try_emplace(std::move(key), SeenClient{pid, std::move(*client)});
        }
    }
    return clients;
}

std::optional<std::vector<Accelerator>> DrmAccelerators::lookup(double now)
{
    refreshCards();
    std::vector<Accelerator> out;
    if (m_cards.empty()) {
        // sysfs doesn't go away: once seen, a lookup without devices costs one failed open.
        if (!m_sysSeen && !m_root.exists("/sys/class"))
            return std::nullopt;
        m_sysSeen = true;
        // Without a device nobody can be a client: skip the walk over every process.
        m_files.clear();
        m_lastEngineTime.clear();
        m_lastLookup = now;
        return out;
    }

    const auto clients = readClients(now);
    const bool measuring = m_lastLookup.has_value();
    const double elapsed = measuring ? std::max(kMinimumElapsed, now - *m_lastLookup) : 0;

    for (const auto &card : m_cards) {
        Accelerator a;
        a.model = card.model;
        std::map<std::string, std::uint64_t> busy;
        std::map<std::string, std::uint64_t> capacity;
        std::uint64_t memory = 0;
        for (const auto &[key, seen] : clients) {
            if (key.first != card.pdev)
                continue;
            memory += seen.client.systemMemory;
            a.userClients.push_back({seen.pid, seen.client.totalEngineTime()});
            for (const auto &[engine, n] : seen.client.engineCapacity)
                capacity[engine] = std::max(capacity[engine], n);
            const auto previous = m_lastEngineTime.find(key);
            if (!measuring || previous == m_lastEngineTime.end())
                continue;
            for (const auto &[engine, ns] : seen.client.engineTime) {
                const auto before = previous->second.find(engine);
                if (before != previous->second.end() && ns > before->second)
                    busy[engine] += ns - before->second;
            }
        }
        auto percent = [&](const std::string &engine) -> double {
            const auto it = busy.find(engine);
            if (it == busy.end())
                return 0;
            const double instances = static_cast<double>(std::max<std::uint64_t>(1, capacity[engine]));
            return std::min(100.0, static_cast<double>(it->second) / (elapsed * 1e9 * instances) * 100.0);
        };
        double busiest = 0;
        for (const auto &[engine, ns] : busy)
            busiest = std::max(busiest, percent(engine));

        const std::string device = "/sys/class/drm/" + card.name + "/device/";
        AcceleratorStatistics s;
        const auto busyPercent = ProcText::toDouble(m_root.readFile(device + "gpu_busy_percent").value_or(""));
        s.deviceUtilization = busyPercent ? *busyPercent : busiest;
        s.rendererUtilization = std::max(percent("render"), percent("gfx"));
        const auto gtt = ProcText::toU64(m_root.readFile(device + "mem_info_gtt_used").value_or(""));
        s.inUseSystemMemory = gtt ? *gtt : memory;
        a.performanceStatistics = s;
        out.push_back(std::move(a));
    }

    m_lastEngineTime.clear();
    for (const auto &[key, seen] : clients)
        m_lastEngineTime.emplace(key, seen.client.engineTime);
    m_lastLookup = now;
    return out;
}

} // namespace corvint
