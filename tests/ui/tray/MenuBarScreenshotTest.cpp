// Renders the tray readouts of every style at every tray size on light and dark panels, the designed readouts,
// and the panel's content in light and dark, into PNGs under the build folder, for a person to look at.
#include "support/ModelFixture.h"

#include "model/LiveFeed.h"
#include "ui/kit/Appearance.h"
#include "ui/tray/MenuBarReadout.h"
#include "ui/tray/MenuPanelView.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>

#include <cmath>

using namespace corvint;
using namespace corvint::test;

namespace {

// mkpath also succeeds when the folder is there already, so each test can call this and run alone
// or in any order.
QString folder()
{
    const QString path = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
    QDir().mkpath(path);
    return path;
}

// One row per style and ink: each size on a light panel, then on a dark one, shown at 4x so single pixels show.
QImage readoutSheet()
{
    const std::vector<int> &sizes = MenuBarReadout::squareSizes();
    constexpr int zoom = 4;
    constexpr int gap = 8;
    // Starts with one gap and adds one after each square, so both ends of a panel have a margin.
    int rowWidth = gap;
    for (int side : sizes)
        rowWidth += side * zoom + gap;
    // Sized for squares of up to 48 px: 48 * 4 + 16 = 208 pixels a row. The sheet's six rows hold
    // three styles in two inks, so a further style or a larger side needs these numbers raised.
    const int rowHeight = 48 * zoom + 2 * gap;
    QImage sheet(rowWidth * 2, rowHeight * 6, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    // A new QImage holds undefined pixels; these two opaque halves cover the whole sheet.
    painter.fillRect(QRect(0, 0, rowWidth, sheet.height()), QColor(0xf2, 0xf2, 0xf2));
    painter.fillRect(QRect(rowWidth, 0, rowWidth, sheet.height()), QColor(0x24, 0x24, 0x28));
    const std::vector<double> history{0.05, 0.1, 0.3, 0.8, 0.45, 0.2, 1, 0.62};
    int row = 0;
    for (const MenuBarStyle style : allMenuBarStyles) {
        for (const bool dark : {false, true}) {
            MenuBarReadout::SquareReadout readout{style, 0.62, 0.41, MenuBarReadout::lastEight(history), dark};
            // Both inks go on both panels, so the sheet also shows how an ink looks on the panel
            // it is not meant for.
            for (int panel = 0; panel < 2; ++panel) {
                int x = panel * rowWidth + gap;
                for (const int side : sizes) {
                    const QImage image = MenuBarReadout::square(readout, side);
                    // Without the smooth transform hint QPainter repeats pixels when it enlarges,
                    // which keeps their edges sharp.
                    painter.drawImage(QRect(x, row * rowHeight + gap, side * zoom, side * zoom), image);
                    x += side * zoom + gap;
                }
            }
            ++row;
        }
    }
    return sheet;
}

} // namespace

TEST(Screenshots, trayReadoutsAtEverySizeOnLightAndDarkPanels)
{
    const QImage sheet = readoutSheet();
    // The test checks just that the file was written; how it looks is left to the viewer.
    EXPECT_TRUE(sheet.save(folder() + QStringLiteral("/tray-readouts.png")));
    // Three cells of 120 by 48. The widest image, the graph, is 112 pixels and the tallest, the
    // two lines, is 40, so both fit with the offset of 4.
    QImage designed(3 * 120, 48, QImage::Format_ARGB32_Premultiplied);
    designed.fill(Qt::white);
    QPainter painter(&designed);
    painter.drawImage(QPoint(4, 4), MenuBarReadout::graph(0.62, {0.1, 0.3, 0.8, 0.45, 0.2, 1, 0.62}));
    painter.drawImage(QPoint(124, 4), MenuBarReadout::twoLines(0.62, 0.41));
    painter.drawImage(QPoint(244, 4), MenuBarReadout::glyph());
    // Painting has to end before the image is saved.
    painter.end();
    EXPECT_TRUE(designed.save(folder() + QStringLiteral("/tray-readouts-designed.png")));
}

struct PanelScreenshot : ModelFixture {};

TEST_F(PanelScreenshot, panelContentInLightAndDark)
{
    AppModel &m = makeModel();
    LiveFeed feed(m, 1);
    MenuPanelActions actions;
    // Nothing is pressed in this test, so the actions can be empty.
    actions.openMain = [] {};
    actions.openSettings = [] {};
    actions.quit = [] {};
    // A minute of a machine at work.
    for (int i = 0; i < 60; ++i) {
        SystemStats system;
        // Swings between 0.05 and 0.35; user and system split it 70 to 30 and so add up to the
        // total.
        system.cpu.total = 0.2 + 0.15 * std::sin(i / 5.0);
        system.cpu.user = system.cpu.total * 0.7;
        system.cpu.system = system.cpu.total * 0.3;
        system.processCount = 318;
        system.memory.total = 16ull << 30;
        // Grows by 4 MiB a step, from 7 GiB to 236 MiB more at the last one, so that the memory
        // history is not flat.
        system.memory.app = (7ull << 30) + (std::uint64_t(i) << 22);
        system.memory.wired = 1ull << 30;
        // The swing is smaller than the base, so the rate stays between 100000 and 700000 and does
        // not go negative.
        system.disk.readRate = 400000 + 300000 * std::sin(i / 3.0);
        system.disk.writeRate = 200000;
        system.gpu.utilization = 0.1 + 0.05 * std::cos(i / 4.0);
        system.gpu.memoryInUse = 600ull << 20;
        NetworkInterfaceStats wifi("wlan0", "Wi-Fi", NetworkInterfaceStats::Kind::wifi);
        wifi.receiveRate = 120000 + 80000 * std::sin(i / 2.0);
        wifi.sendRate = 30000;
        system.networks = {wifi};
        std::vector<ProcSample> processes;
        const char *names[] = {"firefox-esr", "thunderbird", "Xorg", "pipewire", "gnome-shell", "code"};
        for (int p = 0; p < 6; ++p) {
            // The pids repeat in every snapshot, so the same six processes run on through the
            // minute.
            ProcSample s(100 + p, 1, 1000, "me", names[p], QStringLiteral("/usr/bin/") + names[p], 100 + p, 1.7e9,
                         false, true, true);
            // Falls by 0.02 from one name to the next and rises equally for all, so the order
            // holds. Memory runs the other way, from 200 to 950 MiB.
            s.cpu = 0.02 * (6 - p) + 0.001 * i;
            s.memory = std::uint64_t(200 + 150 * p) << 20;
            processes.push_back(s);
        }
        sampler->deliver(Snapshot(1.7e9 + i, 1.0, processes, {}, system));
    }
    auto &appearance = Appearance::shared();
    for (const bool dark : {false, true}) {
        // Set before the view is built, so that it is created, laid out and drawn under one
        // appearance.
        appearance.setOverride(dark);
        MenuPanelView view(m, feed, actions);
        view.refresh();
        view.resize(view.sizeHint());
        view.show();
        // Lets the pending show and layout events run before the view is drawn.
        QCoreApplication::processEvents();
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        // DrawChildren alone leaves out the view's own background, so the window colour is put
        // down first.
        image.fill(view.palette().color(QPalette::Window));
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(view.width(), 340);
        EXPECT_TRUE(image.save(
            folder() + (dark ? QStringLiteral("/tray-panel-dark.png") : QStringLiteral("/tray-panel-light.png"))));
    }
    // The shared object outlives this test, and the override would carry over to later ones in the
    // same process.
    appearance.setOverride(std::nullopt);
}
