// The real main window on the Performance page under Xvfb and a window manager, after a minute of samples; saves
// each pane light and dark under the build folder for a person to look at.
#include "support/ModelFixture.h"

#include "model/LiveFeed.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/LiveChartView.h"
#include "ui/pages/performance/CpuPane.h"
#include "ui/pages/performance/PerformancePage.h"
#include "ui/pages/performance/PerformanceTaskView.h"
#include "ui/shell/CorvintAppDelegate.h"
#include "ui/shell/MainWindowController.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace corvint;
using Kind = NetworkInterfaceStats::Kind;

namespace {

// Builds repeatable fake machine readings and feeds 60 of them, one per simulated second, through
// the fixture's sampler into a real window. The test first brings up the model, window and
// Performance page, checks that the page's feed is active, and only then delivers samples. It then
// walks the same six views in each appearance, grabbing the window and rejecting near-blank
// images. Appearance and the model's core setting are shared state, so each is set before the grab
// that depends on it.
constexpr std::uint64_t GiB = 1ull << 30;

// Second i of a minute on an 8-core machine with 4 efficient cores, Wi-Fi and Ethernet, and a busy disk.
Snapshot sample(int i)
{
    // Swings between 0.1 and 0.9 with a period of about 38 samples, so a minute draws roughly one
    // and a half cycles. At i = 0 it is 0.5.
    const double wave = 0.5 + 0.4 * std::sin(i / 6.0);
    SystemStats s;
    s.cpu.model = "Example 8-Core Processor";
    s.cpu.performanceCores = 4;
    s.cpu.efficiencyCores = 4;
    for (int c = 0; c < 8; ++c) {
        // The ripple can push an idle core below zero: core 0 at wave 0.1 gives 0.03 - 0.05 =
        // -0.02, which the clamp lifts to 0.
        s.cpu.perCore.push_back(std::clamp(wave * (0.3 + 0.1 * c) + 0.05 * std::sin(i + c), 0.0, 1.0));
        s.cpu.coreKinds.push_back(c < 4 ? CPUStats::CoreKind::performance : CPUStats::CoreKind::efficiency);
    }
    s.cpu.total = wave * 0.6;
    s.cpu.user = s.cpu.total * 0.7;
    s.cpu.system = s.cpu.total * 0.3;
    s.memory.total = 16 * GiB;
    // App memory stays between 7.1 and 7.9 GiB, so with wired, compressed and cached it totals at
    // most 14.4 of the 16 GiB.
    s.memory.app = 7 * GiB + static_cast<std::uint64_t>(wave * GiB);
    s.memory.wired = 2 * GiB;
    s.memory.compressed = GiB / 2;
    s.memory.cached = 4 * GiB;
    s.memory.swapUsed = GiB / 4;
    s.memory.pressure = 0.2 * wave;
    s.memory.pressureLevel = 1;
    s.disk.name = "root";
    s.disk.readRate = 40e6 * wave;
    // Writes rise as reads fall, which keeps the two curves apart.
    s.disk.writeRate = 12e6 * (1 - wave);
    s.disk.activeTime = 0.7 * wave;
    s.disk.capacity = 512 * GiB;
    s.disk.available = 200 * GiB;
    NetworkInterfaceStats wifi("wlp3s0", "Wi-Fi", Kind::wifi);
    wifi.receiveRate = 2.5e6 * wave;
    wifi.sendRate = 3e5 * (1 - wave);
    wifi.ipv4 = {"192.168.1.23"};
    NetworkInterfaceStats eth("enp0s31f6", "Ethernet", Kind::ethernet);
    eth.receiveRate = 1e4;
    eth.sendRate = 2e3;
    eth.linkSpeed = 1'000'000'000;
    s.networks = {wifi, eth};
    s.gpu.name = "Example Graphics";
    s.gpu.utilization = 0.3 * wave;
    s.gpu.renderer = s.gpu.utilization;
    s.gpu.memoryInUse = 700ull << 20;
    s.processCount = 6;
    s.threadCount = 120;
    s.uptime = 5 * 3600 + i;

    std::vector<ProcSample> processes;
    const char *names[] = {"firefox", "code", "rsync", "Xorg", "pipewire", "python3"};
    for (int p = 0; p < 6; ++p) {
        ProcSample proc(100 + p, 1, 1000, "me", names[p], QStringLiteral("/usr/bin/") + names[p], 100 + p, 1.7e9, false,
                        true, true);
        proc.cpu = 0.02 * (p + 1) * wave;
        proc.memory = static_cast<std::uint64_t>(p + 1) * 300 << 20;
        // Index 2 is rsync, which accounts for 30 of the disk's 40 MB/s at any wave. In the same
        // way firefox takes most of the Wi-Fi traffic and Xorg most of the GPU load.
        proc.diskReadRate = p == 2 ? 30e6 * wave : 1e5 * p;
        proc.netInRate = p == 0 ? 2e6 * wave : 0;
        proc.gpu = p == 3 ? 0.2 * wave : 0;
        processes.push_back(proc);
    }
    return Snapshot(1.7e9 + i, 1.0, std::move(processes), {}, s);
}

// Looks at every seventh pixel both ways and needs more than 20 distinct colours, so a blank or
// flat window fails. An empty image yields no colours and fails too.
bool hasDetail(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    }
    return colours.size() > 20;
}

class X11PerformancePageTest : public corvint::test::ModelFixture {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running.
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs the xcb platform on an X display";
    }
};

} // namespace

TEST_F(X11PerformancePageTest, MainWindowShowsEachPaneLightAndDark)
{
    makeModel();
    MainWindowController::Options options;
    options.pages = CorvintAppDelegate::standardPages(*model);
    MainWindowController c(*model, std::move(options));
    c.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window(), test::patienceMs));
    c.window()->resize(1180, 860);
    model->show(Page::performance);
    auto *page = dynamic_cast<PerformancePage *>(c.container().current());
    ASSERT_NE(page, nullptr) << "the Performance page, not a placeholder";
    ASSERT_TRUE(page->feed().isActive());
    for (int i = 0; i < 60; ++i)
        sampler->deliver(sample(i));
    PerformanceTaskView &view = *page->taskView();
    // The samples supply six resources: CPU, memory, disk, two network interfaces and GPU.
    ASSERT_EQ(view.tileWidgets().size(), 6u);

    const QString folder = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
    // QImage::save does not create missing folders, so the path must exist first.
    QDir().mkpath(folder);
    auto &appearance = Appearance::shared();
    const auto before = appearance.override();
    struct Shot {
        const char *name;
        PerfResource resource;
        bool cores;
    };
    const Shot shots[] = {
        {"cpu", PerfResource::cpu(), false},
        {"cpu-cores", PerfResource::cpu(), true},
        {"memory", PerfResource::memory(), false},
        {"disk", PerfResource::disk(), false},
        {"network", PerfResource::network("wlp3s0"), false},
        {"gpu", PerfResource::gpu(), false},
    };
    for (const bool dark : {false, true}) {
        appearance.setOverride(dark);
        for (const Shot &shot : shots) {
            // Set for every shot, so the cores view does not carry over into the next one.
            model->setCpuShowsCores(shot.cores);
            view.select(shot.resource);
            // Let the charts settle after their last step.
            QTest::qWait(1200);
            // A null image ends the test, while a dull image or failed save is recorded and the
            // remaining shots still run.
            const QImage image = c.window()->grab().toImage();
            ASSERT_FALSE(image.isNull());
            EXPECT_TRUE(hasDetail(image)) << shot.name;
            const QString path =
                folder + QStringLiteral("/performance-%1-%2.png").arg(shot.name, dark ? "dark" : "light");
            EXPECT_TRUE(image.save(path)) << path.toStdString();
        }
    }
    appearance.setOverride(before);
    model->setCpuShowsCores(true);
    view.select(PerfResource::cpu());
    const auto labels = view.cpuPane()->coreLabels();
    ASSERT_EQ(labels.size(), 8u);
    // Labels are indexed from 0 but numbered from 1 across both kinds, so index 4, the first
    // efficient core in the samples, reads as core 5.
    EXPECT_TRUE(labels[4].startsWith("Efficiency core 5")) << labels[4].toStdString();
    EXPECT_TRUE(labels[0].startsWith("Performance core 1")) << labels[0].toStdString();
}
