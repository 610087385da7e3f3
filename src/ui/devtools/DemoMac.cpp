/*
 * Makes up a whole computer for the demo: processes, running apps, machine totals, startup items
 * and desktop entries, with nothing read from the real system. One table of apps feeds the process
 * rows, the running apps and the desktop entries, so pids, names and paths agree between them. For
 * each tick, snapshot() turns the fixed process rows into samples, moving their figures with
 * wave() and noise(), and machine() then adds the samples up into the totals. No state is kept
 * between calls beyond tables built once, so the same arguments give the same figures again.
 */
#include "ui/devtools/DemoMac.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

namespace corvint::DemoMac {

namespace {

// The cast's names on this desktop, in one place: invented apps of each kind, desktop file ids for bundle ids,
// install folders for bundle paths, and the Linux programs that play the system's parts.
struct App {
    // Also the pid of the app's own process row and the parent pid of its helpers. The startup
    // items repeat two of these numbers by hand (1022 and 1101), so a change here has to be made
    // there too.
    std::int32_t pid;
    QString name;
    // Without a suffix: desktopEntries() adds ".desktop" to make the file name, and snapshot()
    // hands out the same id as the running app's bundleID, so the two match.
    QString id;
    // No slash at the end, because executable() and helper() add their own.
    QString path;
    QString icon;
};

// Built on the first call and never changed afterwards, which is what lets appNamed() keep
// pointers into it.
const std::vector<App> &apps()
{
    static const std::vector<App> table{
        {812, QStringLiteral("Wayfarer"), QStringLiteral("org.example.Wayfarer"), QStringLiteral("/usr/lib/wayfarer"),
         QStringLiteral("internet-web-browser")},
        {905, QStringLiteral("Helix"), QStringLiteral("org.example.Helix"), QStringLiteral("/opt/helix"),
         QStringLiteral("applications-internet")},
        {1022, QStringLiteral("Parley"), QStringLiteral("org.example.Parley"), QStringLiteral("/opt/parley"),
         QStringLiteral("im-user")},
        {1101, QStringLiteral("Sunspot"), QStringLiteral("org.example.Sunspot"), QStringLiteral("/opt/sunspot"),
         QStringLiteral("audio-x-generic")},
        {1290, QStringLiteral("Vellum"), QStringLiteral("org.example.Vellum"), QStringLiteral("/opt/vellum"),
         QStringLiteral("applications-graphics")},
        {1188, QStringLiteral("Photo Viewer"), QStringLiteral("org.example.PhotoViewer"),
         QStringLiteral("/usr/lib/photo-viewer"), QStringLiteral("image-x-generic")},
        {640, QStringLiteral("Letterbox"), QStringLiteral("org.example.Letterbox"),
         QStringLiteral("/usr/lib/letterbox"), QStringLiteral("internet-mail")},
        {702, QStringLiteral("Chatter"), QStringLiteral("org.example.Chatter"), QStringLiteral("/usr/lib/chatter"),
         QStringLiteral("preferences-desktop-notification")},
        {733, QStringLiteral("Jotter"), QStringLiteral("org.example.Jotter"), QStringLiteral("/usr/lib/jotter"),
         QStringLiteral("accessories-text-editor")},
        {1250, QStringLiteral("Slides"), QStringLiteral("org.example.Slides"), QStringLiteral("/opt/slides"),
         QStringLiteral("x-office-presentation")},
        {455, QStringLiteral("Files"), QStringLiteral("org.example.Files"), QStringLiteral("/usr/lib/files"),
         QStringLiteral("system-file-manager")},
    };
    return table;
}

// The 8 here has to agree with the 6 and 2 cores set in machine() and with the 0.125 in snapshot()
// that turns cores into a share of the machine.
const QString chip = QStringLiteral("8-core ARM64 processor");
const QString graphics = QStringLiteral("Integrated GPU");
const QString interfaceName = QStringLiteral("wlp2s0");
const QString meetingApp = QStringLiteral("Confer");

// Decides where a row's user name and uid come from in snapshot(): the User passed in, the fixed
// pair root and 0, or the row's own account and accountUid.
enum class Owner { me, root, account };

// One process as it is on average. snapshot() moves the figures around these middle values, and
// each row's place in the table is the seed of its movement, so a row put in the middle changes
// the figures of the rows after it.
struct Spec {
    std::int32_t pid;
    QString name;
    // Empty for the kernel row, which has no program file.
    std::optional<QString> path;
    Owner owner;
    QString account; // for Owner::account
    std::uint32_t accountUid;
    // The pid of the app this process belongs to. Empty for an app's own process as well as for
    // services and system rows.
    std::optional<std::int32_t> app;
    // In cores, not as a share of the machine: 1.72 means 1.72 cores busy, which becomes 0.215 of
    // 8 cores in the sample.
    double cpu;
    // The largest relative change of cpu either way: 0.35 lets a row at 0.10 cores move between
    // 0.065 and 0.135.
    double swing;
    // In units of 1,048,576 bytes.
    double memoryMB;
    // Reading and writing together, in units of 1024 bytes a second; snapshot() splits it 40 to
    // 60.
    double diskKB;
    // Both directions together, in units of 1024 bytes a second; snapshot() splits it into 80
    // parts in and 20 out.
    double netKB;
    double gpu;
    std::int64_t threads;
    // Roughly how long the process has been running; snapshot() shifts it by up to a tenth either
    // way.
    double minutes;
};

// Finds an app by its exact name, through an index built on the first call. The name has to be in
// the table: the assert checks this in debug builds only, and the line after it relies on it.
const App &appNamed(const QString &name)
{
    static const std::map<QString, const App *> byName = [] {
        std::map<QString, const App *> map;
        for (const App &app : apps())
            map[app.name] = &app;
        return map;
    }();
    const auto found = byName.find(name);
    Q_ASSERT_X(found != byName.end(), "DemoMac", "every row names an app of the table");
    return *found->second;
}

// An app's own program: its install folder and its name.
QString executable(const App &app)
{
    // "Photo Viewer" gives /usr/lib/photo-viewer/photo-viewer. Replacing the spaces also means
    // that the Exec line in desktopEntries() needs no quoting for them.
    return app.path + QLatin1Char('/') + app.name.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

// "Helix" with the kind "GPU" gives "Helix Helper (GPU)"; without a kind it is "Helix Helper".
QString helperName(const QString &app, const std::optional<QString> &kind)
{
    return kind ? app + QStringLiteral(" Helper (") + *kind + QLatin1Char(')') : app + QStringLiteral(" Helper");
}

QString helper(const QString &app, const std::optional<QString> &kind)
{
    return appNamed(app).path + QStringLiteral("/helpers/") + helperName(app, kind);
}

// Built once, on the first call. The four small functions inside fill in what rows of one sort
// have in common, so that a line below gives only what differs; their number arguments are
// positional and not the same from one to the next.
const std::vector<Spec> &specs()
{
    static const std::vector<Spec> table = [] {
        std::vector<Spec> rows;
        // An app's main process. Its pid and path come from the app table, so it matches the
        // running app that snapshot() lists.
        const auto own = [&](const QString &name, double cpu, double swing, double memory, double disk, double net,
                             double gpu, std::int64_t threads, double minutes) {
            const App &app = appNamed(name);
            rows.push_back({app.pid,
                            app.name,
                            executable(app),
                            Owner::me,
                            {},
                            0,
                            std::nullopt,
                            cpu,
                            swing,
                            memory,
                            disk,
                            net,
                            gpu,
                            threads,
                            minutes});
        };
        // A process belonging to an app: the app is given by name and stored as its pid, which
        // snapshot() uses as the parent.
        const auto part = [&](std::int32_t pid, const QString &name, const QString &path, const QString &app,
                              double cpu, double swing, double memory, double disk, double net, double gpu,
                              std::int64_t threads, double minutes) {
            rows.push_back({pid,
                            name,
                            path,
                            Owner::me,
                            {},
                            0,
                            appNamed(app).pid,
                            cpu,
                            swing,
                            memory,
                            disk,
                            net,
                            gpu,
                            threads,
                            minutes});
        };
        // A background process of the user that belongs to no app; its graphics use is set to 0.
        const auto service = [&](std::int32_t pid, const QString &name, const QString &path, double cpu, double swing,
                                 double memory, double disk, double net, std::int64_t threads, double minutes) {
            rows.push_back(
                {pid, name, path, Owner::me, {}, 0, std::nullopt, cpu, swing, memory, disk, net, 0, threads, minutes});
        };
        // A process of root or of a system account. It takes no network figure and sets it to 0,
        // so the number after disk is the graphics share here, not the network rate as in the
        // other three.
        const auto system = [&](std::int32_t pid, const QString &name, std::optional<QString> path, Owner owner,
                                const QString &account, std::uint32_t uid, double cpu, double swing, double memory,
                                double disk, double gpu, std::int64_t threads, double minutes) {
            rows.push_back({pid, name, std::move(path), owner, account, uid, std::nullopt, cpu, swing, memory, disk, 0,
                            gpu, threads, minutes});
        };
        const QString web = QStringLiteral("/usr/lib/wayfarer/libexec/");
        const QString browser = QStringLiteral("Wayfarer");
        own(browser, 0.06, 0.35, 310, 0, 4, 0.02, 31, 95);
        // The one really busy process: 1.72 of the table's roughly 4.1 cores, with a small swing
        // of 0.08, so it stays between about 1.58 and 1.86 cores and keeps well ahead of the other
        // rows.
        part(2210, QStringLiteral("Wayfarer Web Content"), web + QStringLiteral("Wayfarer Web Content"), browser, 1.72,
             0.08, 1460, 0, 18, 0.05, 19, 41);
        part(2214, QStringLiteral("Wayfarer Web Content"), web + QStringLiteral("Wayfarer Web Content"), browser, 0.02,
             0.35, 240, 0, 0, 0, 9, 88);
        part(2219, QStringLiteral("Wayfarer Web Content"), web + QStringLiteral("Wayfarer Web Content"), browser, 0.01,
             0.35, 180, 0, 0, 0, 8, 70);
        part(2205, QStringLiteral("Wayfarer Networking"), web + QStringLiteral("Wayfarer Networking"), browser, 0.02,
             0.35, 46, 0, 60, 0, 11, 95);
        part(2206, QStringLiteral("Wayfarer GPU"), web + QStringLiteral("Wayfarer GPU"), browser, 0.09, 0.35, 120, 0, 0,
             0.11, 14, 95);
        const QString helix = QStringLiteral("Helix");
        own(helix, 0.05, 0.35, 420, 0, 2, 0.01, 38, 210);
        part(3101, helperName(helix, QStringLiteral("GPU")), helper(helix, QStringLiteral("GPU")), helix, 0.08, 0.35,
             310, 0, 0, 0.06, 16, 210);
        part(3102, helperName(helix, std::nullopt), helper(helix, std::nullopt), helix, 0.02, 0.35, 70, 0, 30, 0, 13,
             210);
        const std::array<double, 6> rendererCpu{0.11, 0.04, 0.03, 0.02, 0.01, 0.01};
        const std::array<double, 6> rendererMemory{520, 380, 290, 240, 170, 130};
        // Six renderers with pids 3110 to 3115, each 20 minutes younger than the one before, from
        // 200 down to 100 minutes. Both arrays need a value for every round.
        for (std::size_t j = 0; j < 6; ++j)
            part(3110 + static_cast<std::int32_t>(j), helperName(helix, QStringLiteral("Renderer")),
                 helper(helix, QStringLiteral("Renderer")), helix, rendererCpu[j], 0.35, rendererMemory[j], 0, 0, 0, 17,
                 200 - 20 * static_cast<double>(j));
        const QString chat = QStringLiteral("Parley");
        own(chat, 0.03, 0.35, 190, 0, 3, 0, 29, 300);
        part(4101, helperName(chat, QStringLiteral("Renderer")), helper(chat, QStringLiteral("Renderer")), chat, 0.05,
             0.35, 410, 0, 0, 0, 18, 300);
        part(4102, helperName(chat, QStringLiteral("GPU")), helper(chat, QStringLiteral("GPU")), chat, 0.02, 0.35, 120,
             0, 0, 0.02, 12, 300);
        part(4103, helperName(chat, std::nullopt), helper(chat, std::nullopt), chat, 0.01, 0.35, 45, 0, 6, 0, 11, 300);
        const QString music = QStringLiteral("Sunspot");
        own(music, 0.04, 0.35, 230, 0, 22, 0, 41, 180);
        part(4201, helperName(music, QStringLiteral("Renderer")), helper(music, QStringLiteral("Renderer")), music,
             0.03, 0.35, 180, 0, 0, 0, 17, 180);
        part(4202, helperName(music, std::nullopt), helper(music, std::nullopt), music, 0.02, 0.35, 60, 0, 40, 0, 12,
             180);
        const QString design = QStringLiteral("Vellum");
        own(design, 0.04, 0.35, 260, 0, 0, 0.03, 33, 75);
        part(4301, helperName(design, QStringLiteral("Renderer")), helper(design, QStringLiteral("Renderer")), design,
             0.09, 0.35, 640, 0, 0, 0.04, 19, 75);
        part(4302, helperName(design, QStringLiteral("GPU")), helper(design, QStringLiteral("GPU")), design, 0.04, 0.35,
             150, 0, 0, 0.07, 13, 75);
        own(QStringLiteral("Photo Viewer"), 0.02, 0.35, 340, 0, 0, 0.01, 22, 25);
        own(QStringLiteral("Letterbox"), 0.01, 0.35, 210, 12, 9, 0, 27, 400);
        own(QStringLiteral("Chatter"), 0.01, 0.35, 150, 0, 0, 0, 18, 400);
        own(QStringLiteral("Jotter"), 0.005, 0.35, 120, 0, 0, 0, 14, 400);
        own(QStringLiteral("Slides"), 0.01, 0.35, 290, 0, 0, 0, 20, 60);
        own(QStringLiteral("Files"), 0.01, 0.35, 130, 0, 0, 0, 9, 600);
        // The user's background services: a media indexer, a thumbnailer, cloud and account daemons, the file
        // index, a portal.
        service(1610, QStringLiteral("tracker-extract-3"), QStringLiteral("/usr/libexec/tracker-extract-3"), 0.38, 0.5,
                330, 900, 0, 8, 30);
        service(1611, QStringLiteral("tumblerd"), QStringLiteral("/usr/lib/x86_64-linux-gnu/tumbler-1/tumblerd"), 0.06,
                0.35, 140, 120, 0, 7, 30);
        service(1620, QStringLiteral("gvfsd"), QStringLiteral("/usr/libexec/gvfsd"), 0.02, 0.35, 38, 40, 80, 9, 600);
        service(1621, QStringLiteral("goa-daemon"), QStringLiteral("/usr/libexec/goa-daemon"), 0.02, 0.35, 44, 0, 25,
                10, 600);
        service(1630, QStringLiteral("zeitgeist-daemon"), QStringLiteral("/usr/bin/zeitgeist-daemon"), 0.01, 0.35, 52,
                0, 0, 6, 600);
        service(1640, QStringLiteral("tracker-miner-fs-3"), QStringLiteral("/usr/libexec/tracker-miner-fs-3"), 0.01,
                0.35, 36, 0, 0, 5, 600);
        service(1650, QStringLiteral("gvfs-udisks2-volume-monitor"),
                QStringLiteral("/usr/libexec/gvfs-udisks2-volume-monitor"), 0.01, 0.35, 30, 0, 0, 7, 600);
        service(1660, QStringLiteral("xdg-desktop-portal"), QStringLiteral("/usr/libexec/xdg-desktop-portal"), 0.005,
                0.35, 14, 0, 12, 5, 600);
        const std::array<double, 4> workerCpu{0.07, 0.04, 0.02, 0.01};
        const std::array<double, 4> workerMemory{32, 24, 18, 14};
        const std::array<double, 4> workerDisk{600, 300, 120, 60};
        // Four workers with one name and one path, told apart by their pids 5301 to 5304. They are
        // 2 to 5 minutes old, and their disk use falls from 600 to 60.
        for (std::size_t j = 0; j < 4; ++j)
            rows.push_back({5301 + static_cast<std::int32_t>(j),
                            QStringLiteral("baloo_file_extractor"),
                            QStringLiteral("/usr/bin/baloo_file_extractor"),
                            Owner::me,
                            {},
                            0,
                            std::nullopt,
                            workerCpu[j],
                            0.6,
                            workerMemory[j],
                            workerDisk[j],
                            0,
                            0,
                            4,
                            2 + static_cast<double>(j)});
        // The system: the kernel, the service manager, the display server, the file index, the disk service, the
        // sound server, the authorisation service and a backup.
        system(0, QStringLiteral("kernel"), std::nullopt, Owner::root, {}, 0, 0.22, 0.25, 18, 0, 0, 590, 2900);
        system(1, QStringLiteral("systemd"), QStringLiteral("/usr/lib/systemd/systemd"), Owner::root, {}, 0, 0.01, 0.35,
               22, 0, 0, 6, 2900);
        system(160, QStringLiteral("Xorg"), QStringLiteral("/usr/lib/xorg/Xorg"), Owner::account, QStringLiteral("gdm"),
               116, 0.24, 0.3, 640, 0, 0.12, 24, 2890);
        system(371, QStringLiteral("baloo_file"), QStringLiteral("/usr/bin/baloo_file"), Owner::root, {}, 0, 0.12, 0.6,
               190, 1400, 0, 9, 2890);
        system(120, QStringLiteral("udisksd"), QStringLiteral("/usr/libexec/udisks2/udisksd"), Owner::root, {}, 0, 0.03,
               0.35, 48, 0, 0, 12, 2895);
        system(210, QStringLiteral("pipewire"), QStringLiteral("/usr/bin/pipewire"), Owner::account,
               QStringLiteral("pulse"), 117, 0.03, 0.35, 26, 0, 0, 11, 2890);
        system(340, QStringLiteral("polkitd"), QStringLiteral("/usr/lib/polkit-1/polkitd"), Owner::root, {}, 0, 0.005,
               0.35, 20, 0, 0, 4, 2890);
        system(512, QStringLiteral("borg"), QStringLiteral("/usr/bin/borg"), Owner::root, {}, 0, 0.04, 0.5, 60, 2200, 0,
               8, 12);
        return rows;
    }();
    return table;
}

// In [-1, 1) in steps of 0.0002; a fixed value per seed when n is 0.
double noise(std::uint64_t s, std::uint64_t n)
{
    // The products may overflow: unsigned arithmetic wraps, which does no harm when mixing bits.
    // The shifts and multiplications then spread each input bit, so that neighbouring seeds and
    // ticks give unrelated values. If both inputs are 0 the result stays 0 and the function
    // returns -1; the callers' seeds have an offset that keeps them off 0.
    std::uint64_t k = (s * 73856093ULL) ^ (n * 19349663ULL);
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return static_cast<double>(k % 10000) / 5000.0 - 1.0;
}

// In [-1, 1], drifting smoothly, each seed with its own phase and speed.
double wave(std::int64_t s, double t)
{
    const auto sd = static_cast<double>(s);
    // The weights add up to 1, which keeps the sum within [-1, 1]. With t in ticks the slow part
    // takes about 17 to 33 ticks a turn and the fast one about 10 to 13. The remainders choose the
    // speed, and the products with the seed shift the phase, so rows with equal speeds still don't
    // move together.
    return 0.65 * std::sin(1.7 * sd + (0.19 + 0.031 * static_cast<double>(s % 7)) * t) +
           0.35 * std::sin(0.61 * sd + (0.47 + 0.043 * static_cast<double>(s % 5)) * t);
}

// Builds the totals from the samples just made, so that processor, graphics, disk and network
// figures agree with the process list. What can't be derived from the list is fixed or drifts on
// its own.
SystemStats machine(const std::vector<ProcSample> &processes, std::int64_t tick)
{
    const double t = static_cast<double>(tick);
    const auto ut = static_cast<std::uint64_t>(tick);
    SystemStats system;
    double cpu = 0;
    std::uint64_t memory = 0;
    double gpu = 0;
    double read = 0;
    double write = 0;
    double in = 0;
    double out = 0;
    for (const ProcSample &p : processes) {
        cpu += p.cpu;
        memory += p.memory;
        gpu += p.gpu;
        read += p.diskReadRate;
        write += p.diskWriteRate;
        in += p.netInRate;
        out += p.netOutRate;
    }
    CPUStats &c = system.cpu;
    // Each sample's cpu is already a share of the whole machine, so the plain sum is the total.
    // The table's 4.1 cores or so give about 0.51, split into 0.37 user and 0.14 system.
    c.total = std::min(cpu, 1.0);
    c.user = 0.72 * c.total;
    c.system = 0.28 * c.total;
    c.performanceCores = 6;
    c.efficiencyCores = 2;
    c.model = chip;
    c.loadAverage = {3.4 + 0.3 * wave(1, t), 3.1, 2.8};
    // The first two cores are the efficiency cores. perCore and coreKinds grow together, so that
    // one index means the same core in both.
    for (int core = 0; core < 8; ++core) {
        // The third core is held near 0.86 whatever the total is, so one core looks loaded. The
        // others follow the total: at 0.51 the efficiency cores sit near 0.46 and the remaining
        // ones near 0.38. The values are not meant to average to the total.
        const double base = core < c.efficiencyCores    ? 0.9 * c.total
                            : core == c.efficiencyCores ? 0.86
                                                        : 0.75 * c.total;
        const auto seed = static_cast<std::uint64_t>(3 * core + 40);
        const double value =
            base * (1 + 0.35 * (0.5 * wave(static_cast<std::int64_t>(seed), t) + 0.5 * noise(seed, ut)));
        // Needed at the top above all: the loaded core can reach 0.86 * 1.35 = 1.16 before it is
        // cut to 1. The lower bound keeps a core from showing as quite idle.
        c.perCore.push_back(std::clamp(value, 0.02, 1.0));
        c.coreKinds.push_back(core < c.efficiencyCores ? CPUStats::CoreKind::efficiency
                                                       : CPUStats::CoreKind::performance);
    }
    MemoryStats &m = system.memory;
    m.total = 17'179'869'184ULL;
    // Less than the full sum of the processes. The table's 10,207 MB or so give about 8.2 GiB.
    m.app = static_cast<std::uint64_t>(0.82 * static_cast<double>(memory));
    m.wired = 2'469'606'195ULL;
    m.cached = 2'791'728'742ULL;
    // Between 0.85 and 0.95 GiB, moving at a fifth of the usual speed.
    m.compressed = static_cast<std::uint64_t>(1073741824.0 * (0.9 + 0.05 * wave(60, 0.2 * t)));
    const std::uint64_t taken = m.app + m.wired + m.compressed + m.cached;
    // The values are unsigned, so subtracting too much would wrap to a huge number. With the table
    // as it is, about 14 of 16 GiB are taken and 2 are left.
    m.free = taken > m.total ? 0 : m.total - taken;
    m.swapUsed = 322'122'547ULL;
    m.swapTotal = 2'147'483'648ULL;
    m.pressure = 0.34 + 0.02 * wave(61, 0.3 * t);
    m.pressureLevel = 1;
    DiskStats &d = system.disk;
    d.readRate = read;
    d.writeRate = write;
    // Counts 40 million bytes a second as fully busy. The table's 5,752 KB a second give about
    // 0.15.
    d.activeTime = std::min((read + write) / 40'000'000.0, 1.0);
    d.responseTime = 0.6 + 0.2 * noise(62, ut);
    d.capacity = 494'384'795'648ULL;
    d.available = 211'000'000'000ULL;
    // The only interface, so it carries the traffic of all the processes.
    NetworkInterfaceStats wifi(interfaceName, QStringLiteral("Wi-Fi"), NetworkInterfaceStats::Kind::wifi);
    wifi.sendRate = out;
    wifi.receiveRate = in;
    wifi.ipv4 = {QStringLiteral("192.168.1.24")};
    wifi.linkSpeed = 1'200'000'000ULL;
    wifi.isUp = true;
    system.networks = {wifi};
    GPUStats &g = system.gpu;
    g.name = graphics;
    g.utilization = std::min(gpu, 1.0);
    g.renderer = 0.9 * g.utilization;
    g.memoryInUse = 1'503'238'553ULL;
    // Fixed, as is the thread count: neither follows the process list, which has only 51 rows.
    system.processCount = 486;
    system.threadCount = 2614;
    system.uptime = 184'662;
    return system;
}

} // namespace

// The uid differs from 0, 116 and 117, the uids of the system rows, so none of those counts as the
// user's own.
User User::standard()
{
    return {QStringLiteral("sam"), 1000};
}

// Only tick moves the figures. The time now places the start times, and interval is passed on to
// the Snapshot without scaling anything.
Snapshot snapshot(std::int64_t tick, double interval, Date now, const User &user)
{
    const double t = static_cast<double>(tick);
    const auto ut = static_cast<std::uint64_t>(tick);
    std::vector<ProcSample> processes;
    processes.reserve(specs().size());
    for (std::size_t row = 0; row < specs().size(); ++row) {
        const Spec &spec = specs()[row];
        // The same row number in both signs, because noise() takes unsigned seeds and wave()
        // signed ones. Each figure below multiplies it by its own factor and adds its own offset,
        // so that one row's processor, memory, disk and network don't rise and fall together.
        const auto i = static_cast<std::uint64_t>(row);
        const auto si = static_cast<std::int64_t>(row);
        QString name = user.name;
        std::uint32_t uid = user.uid;
        if (spec.owner == Owner::root) {
            name = QStringLiteral("root");
            uid = 0;
        } else if (spec.owner == Owner::account) {
            name = spec.account;
            uid = spec.accountUid;
        }
        // Compared by uid, not by the row's owner: given a User with uid 0, the root rows would
        // count as the user's own too.
        const bool mine = uid == user.uid;
        // The noise has n at 0, so a row's age is the same at every tick. The factor runs from 0.9
        // to just under 1.1: 95 minutes become 5,130 to 6,270 seconds.
        const double age = spec.minutes * 60 * (0.9 + 0.1 * (noise(31 * i + 7, 0) + 1));
        // Both uses below test spec.app first, so the -1 never reaches a sample.
        const std::int32_t app = spec.app.value_or(-1);
        // A helper gets its app's pid twice, as its parent and again where the other rows pass
        // their own pid. Rows without an app get 1 as their parent.
        ProcSample p(spec.pid, spec.app ? app : 1, uid, name, spec.name, spec.path, spec.app ? app : spec.pid,
                     now - age, false, mine, mine);
        if (spec.pid == 0)
            p.ppid = 0;
        // The drift and the jitter are weighted to add up to 1, so the change never exceeds the
        // row's swing.
        const double cores = spec.cpu * (1 + spec.swing * (0.55 * wave(13 * si + 5, t) + 0.45 * noise(13 * i + 5, ut)));
        const double share = cores * 0.125;
        // The test for NaN comes first because std::clamp would hand a NaN through, and it would
        // then spoil every sum in machine().
        p.cpu = std::isnan(share) ? 0 : std::clamp(share, 0.0, 1.0);
        p.memory = static_cast<std::uint64_t>(std::max(spec.memoryMB * (1 + 0.015 * wave(7 * si + 2, 0.3 * t)), 4.0) *
                                              1'048'576.0);
        // One factor for reading and writing, between 0.1 and 1.9, so both rates move together at
        // 40 to 60. A row of 900 reads about 369,000 and writes about 553,000 bytes a second on
        // average.
        const double disk = std::max(0.0, 1 + 0.9 * (0.4 * wave(11 * si + 3, t) + 0.6 * noise(11 * i + 3, ut)));
        p.diskReadRate = disk * spec.diskKB * 1024 * 0.4;
        p.diskWriteRate = disk * spec.diskKB * 1024 * 0.6;
        const double net = std::max(0.0, 1 + 0.8 * (0.4 * wave(17 * si + 9, t) + 0.6 * noise(17 * i + 9, ut)));
        p.netInRate = net * spec.netKB * 1024 * 0.8;
        p.netOutRate = net * spec.netKB * 1024 * 0.2;
        p.gpu = std::max(0.0, spec.gpu * (1 + 0.4 * (0.5 * wave(19 * si + 1, t) + 0.5 * noise(19 * i + 1, ut))));
        p.threads = spec.threads;
        // Uses cores rather than the share, so it isn't limited by the number of cores: 1.72 cores
        // and 0.05 graphics give 154.8 + 3 = 157.8.
        p.energyImpact = 90 * cores + 60 * p.gpu;
        const double k = 0.6 + 0.4 * (noise(37 * i + 11, 0) + 1);
        // The second term is what the process had used by tick 0, fixed per row at 0.51 to 1.19
        // times its average use over its age. The first adds the average use for each tick, so the
        // time never falls as ticks go up.
        p.cpuTime = spec.cpu * t + k * 0.85 * age * spec.cpu;
        // Disk and network totals are set for the user's own processes only; the others keep what
        // the constructor gave them. They assume half the average disk rate and 0.6 of the network
        // rate over the process's age: 900 KB a second over 1,800 seconds gives about 332 million
        // bytes read.
        if (mine) {
            p.diskReadTotal = static_cast<std::uint64_t>(age * spec.diskKB * 1024 * 0.4 * 0.5);
            p.diskWriteTotal = static_cast<std::uint64_t>(age * spec.diskKB * 1024 * 0.6 * 0.5);
            p.netInTotal = static_cast<std::uint64_t>(age * spec.netKB * 1024 * 0.8 * 0.6);
            p.netOutTotal = static_cast<std::uint64_t>(age * spec.netKB * 1024 * 0.2 * 0.6);
        }
        processes.push_back(std::move(p));
    }
    std::vector<AppInfo> running;
    for (const App &app : apps()) {
        AppInfo info;
        info.pid = app.pid;
        info.name = app.name;
        info.bundleID = app.id;
        info.bundlePath = app.path;
        running.push_back(std::move(info));
    }
    // Has to come before the return, which moves the processes away.
    SystemStats system = machine(processes, tick);
    return Snapshot(now, interval, std::move(processes), std::move(running), std::move(system));
}

// The items are written as short rows first and then expanded, so that ids, display names and
// program paths are all formed in one way.
std::vector<StartupItem> startupItems()
{
    using Kind = StartupItem::Kind;
    using When = StartupItem::When;
    struct Row {
        QString name;
        std::optional<QString> detail;
        QString publisher;
        Kind kind;
        When when;
        bool enabled;
        // The unit's name. Rows without one are login apps and get their id from the name instead.
        std::optional<QString> label;
        // Can be empty although there is a label, as for Vellum's agent.
        std::optional<QString> unitFile;
        QString appPath;
        // Has to match the pids in the app table for an item to point at a process that snapshot()
        // lists.
        std::vector<std::int32_t> pids;
        bool missing;
    };
    const QString userUnits = QStringLiteral("/etc/systemd/user/");
    const QString systemUnits = QStringLiteral("/etc/systemd/system/");
    const std::vector<Row> rows{
        {QStringLiteral("Parley"),
         std::nullopt,
         QStringLiteral("Parley"),
         Kind::loginApp,
         When::login,
         true,
         std::nullopt,
         std::nullopt,
         QStringLiteral("/opt/parley"),
         {1022},
         false},
        {QStringLiteral("Sunspot"),
         std::nullopt,
         QStringLiteral("Sunspot"),
         Kind::loginApp,
         When::login,
         true,
         std::nullopt,
         std::nullopt,
         QStringLiteral("/opt/sunspot"),
         {1101},
         false},
        {QStringLiteral("Helix"),
         QStringLiteral("Updater"),
         QStringLiteral("Helix"),
         Kind::agent,
         When::scheduled,
         true,
         QStringLiteral("helix-update.service"),
         userUnits + QStringLiteral("helix-update.service"),
         QStringLiteral("/opt/helix"),
         {},
         false},
        {QStringLiteral("Helix"),
         QStringLiteral("Update Service"),
         QStringLiteral("Helix"),
         Kind::daemon,
         When::onDemand,
         true,
         QStringLiteral("helix-update-daemon.service"),
         systemUnits + QStringLiteral("helix-update-daemon.service"),
         QStringLiteral("/opt/helix"),
         {},
         false},
        {QStringLiteral("Vellum"),
         QStringLiteral("Agent"),
         QStringLiteral("Vellum"),
         Kind::appAgent,
         When::login,
         true,
         QStringLiteral("vellum-agent.service"),
         std::nullopt,
         QStringLiteral("/opt/vellum"),
         {},
         false},
        {QStringLiteral("Runbar"),
         std::nullopt,
         QStringLiteral("Runbar"),
         Kind::loginApp,
         When::login,
         true,
         std::nullopt,
         std::nullopt,
         QStringLiteral("/opt/runbar"),
         {},
         false},
        {QStringLiteral("Cloud Shelf"),
         std::nullopt,
         QStringLiteral("Helix"),
         Kind::loginApp,
         When::login,
         true,
         std::nullopt,
         std::nullopt,
         QStringLiteral("/opt/cloud-shelf"),
         {},
         false},
        {QStringLiteral("Huddle"),
         QStringLiteral("Updater"),
         QStringLiteral("Huddle"),
         Kind::daemon,
         When::onDemand,
         true,
         QStringLiteral("huddle-updater.service"),
         systemUnits + QStringLiteral("huddle-updater.service"),
         QStringLiteral("/opt/huddle"),
         {},
         true},
        {QStringLiteral("Sunspot"),
         QStringLiteral("Web Helper"),
         QStringLiteral("Sunspot"),
         Kind::agent,
         When::login,
         false,
         QStringLiteral("sunspot-webhelper.service"),
         userUnits + QStringLiteral("sunspot-webhelper.service"),
         QStringLiteral("/opt/sunspot"),
         {},
         false},
        {meetingApp,
         QStringLiteral("Daemon"),
         meetingApp,
         Kind::daemon,
         When::onDemand,
         true,
         QStringLiteral("confer-daemon.service"),
         systemUnits + QStringLiteral("confer-daemon.service"),
         QStringLiteral("/opt/") + meetingApp.toLower(),
         {},
         true},
        {QStringLiteral("Boxsync"),
         QStringLiteral("Updater"),
         QStringLiteral("Boxsync"),
         Kind::agent,
         When::scheduled,
         true,
         QStringLiteral("boxsync-update.service"),
         userUnits + QStringLiteral("boxsync-update.service"),
         QStringLiteral("/opt/boxsync"),
         {},
         true},
    };
    std::vector<StartupItem> items;
    for (const Row &row : rows) {
        // The label tells apart several items of one app: Helix has two, with different labels.
        // Without a label "Cloud Shelf" becomes "login:cloudshelf", so two login apps must not
        // share a name.
        const QString id = row.label ? QStringLiteral("plist:") + *row.label
                                     : QStringLiteral("login:") + row.name.toLower().remove(QLatin1Char(' '));
        const QString name = row.detail ? row.name + QStringLiteral(" (") + *row.detail + QLatin1Char(')') : row.name;
        // Only a unit file under /etc/systemd/system/ counts as system; an item without a unit
        // file gets the allUsers scope below.
        const bool system = row.unitFile && row.unitFile->startsWith(systemUnits);
        items.push_back(StartupItem::make(
            id, name, row.publisher, row.kind, row.when, row.enabled, row.label, row.unitFile,
            row.appPath + QLatin1Char('/') + row.name.toLower().replace(QLatin1Char(' '), QLatin1Char('-')),
            row.appPath, system ? LaunchdPlist::Scope::system : LaunchdPlist::Scope::allUsers, true, row.pids,
            row.missing, row.name, row.detail, row.appPath, row.name, std::nullopt,
            row.missing ? std::nullopt : std::optional(row.appPath), row.publisher.toLower(), row.publisher,
            row.enabled ? std::nullopt : std::optional(StartupItem::OffReason::switchedOff), std::nullopt,
            std::nullopt));
    }
    return items;
}

// One entry for each app of the table, as pairs of file name and UTF-8 content; writing them
// anywhere is left to the caller.
std::vector<std::pair<QString, QByteArray>> desktopEntries()
{
    std::vector<std::pair<QString, QByteArray>> entries;
    for (const App &app : apps()) {
        // NoDisplay keeps the invented apps out of menus while their names and icons can still be
        // looked up. The three values go in with a single arg() call, so a percent sign in one of
        // them is not taken for a placeholder.
        const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nIcon=%3\n"
                                            "NoDisplay=true\n")
                                 .arg(app.name, executable(app), app.icon);
        entries.emplace_back(app.id + QStringLiteral(".desktop"), text.toUtf8());
    }
    return entries;
}

} // namespace corvint::DemoMac
