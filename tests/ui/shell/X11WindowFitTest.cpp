// The real window at its minimum size on the test's X display, in each appearance after a live switch: every page
// and its toolbar fit. The pictures go under the build folder, for a person to look at.
#include "support/ModelFixture.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/ControlStyle.h"
#include "ui/pages/performance/PerfTile.h"
#include "ui/shell/CorvintAppDelegate.h"
#include "ui/shell/MainWindowController.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace corvint;
using namespace corvint::test;

namespace {

ProcSample process(std::int32_t pid, const QString &name, double cpu)
{
    ProcSample p(pid, 1, 1000, "me", name, "/usr/bin/" + name, pid, 1.7e9, false, true, true);
    p.cpu = cpu;
    // The cast makes this a 64-bit unsigned product, so pid 10 gives 400'000'000 and pid 11 gives
    // 440'000'000. A negative pid would wrap to a huge figure.
    p.memory = 40'000'000ull * static_cast<std::uint64_t>(pid);
    return p;
}

// Machine figures as wide as a real machine's, with a pane for each kind of resource.
SystemStats machine()
{
    SystemStats system;
    system.memory.total = 8'000'000'000;
    system.memory.swapUsed = 1'250'000'000;
    system.cpu.model = QStringLiteral("Intel(R) Core(TM) i7-10700 CPU @ 2.90GHz");
    // The total is the sum of the two shares below: 0.254 + 0.121 = 0.375. Change them together,
    // or the pictures show figures that contradict each other.
    system.cpu.total = 0.375;
    system.cpu.user = 0.254;
    system.cpu.system = 0.121;
    system.cpu.perCore.assign(16, 0.4);
    system.processCount = 1234;
    system.threadCount = 12345;
    system.uptime = 1'234'567;
    system.disk.capacity = 1'000'000'000'000;
    system.disk.available = 512'345'678'901;
    system.disk.isSSD = false;
    NetworkInterfaceStats ethernet(QStringLiteral("enp0s31f6"), QStringLiteral("Ethernet"),
                                   NetworkInterfaceStats::Kind::ethernet);
    ethernet.ipv4 = {QStringLiteral("192.168.178.123")};
    ethernet.linkSpeed = 1'000'000'000;
    ethernet.isUp = true;
    // The pane test expects five tiles: CPU, memory, disk, GPU and this one interface. Adding
    // another resource here means looking at that count again.
    system.networks.push_back(ethernet);
    system.gpu.renderer = 0.12;
    system.gpu.memoryInUse = 1'500'000'000;
    return system;
}

// Gives the part of a picture's file name and of a failure message that tells the panes apart. The
// fixed kinds get a fixed word, while a network goes by its resource's name, since several
// interfaces can share that kind.
QString paneName(const PerfResource &resource)
{
    switch (resource.kind) {
    case PerfResource::Kind::cpu:
        return QStringLiteral("cpu");
    case PerfResource::Kind::memory:
        return QStringLiteral("memory");
    case PerfResource::Kind::disk:
        return QStringLiteral("disk");
    case PerfResource::Kind::gpu:
        return QStringLiteral("gpu");
    // Named here rather than caught by a default, so that the compiler's switch warning can point
    // out a kind added later.
    case PerfResource::Kind::network:
        break;
    }
    return resource.name;
}

// Climbs from the widget's parent towards the window and stops at the first ancestor that is the
// viewport of a scroll area. The climb starts at the parent, so a viewport isn't taken for its own
// content.
bool insideScrolledContent(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *w = widget->parentWidget(); w && w != window; w = w->parentWidget()) {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(w->parentWidget());
        // Scroll bars and table headers are children of the scroll area as well, but outside its
        // viewport. This comparison keeps them among the widgets that must fit.
        if (area && area->viewport() == w)
            return true;
    }
    return false;
}

// The widgets that reach past the window's right or bottom edge; scrolled content is meant to.
QStringList cutOff(QWidget *window)
{
    QStringList cut;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // Pages not on show are skipped because their geometry may be stale, and separate windows
        // such as menus because they may rightly reach past this one.
        if (!widget->isVisible() || widget->isWindow() || insideScrolledContent(widget, window))
            continue;
        const QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
        // QRect::right() is the last pixel inside, left + width - 1. In a window 800 wide, a
        // widget at 700 that is 100 wide ends at 799 and fits; one pixel wider gives 800 > 799,
        // and is reported as 801.
        if (shown.right() > window->width() - 1 || shown.bottom() > window->height() - 1)
            cut << QString::fromLatin1(widget->metaObject()->className()) + u'#' + widget->objectName() + u' ' +
                       QString::number(shown.right() + 1) + u'x' + QString::number(shown.bottom() + 1);
    }
    return cut;
}

// The widgets inside a scroll area that can't scroll sideways that reach past its viewport's right edge: they can't
// be seen at all.
QStringList beyondViewport(QWidget *window)
{
    QStringList cut;
    for (const QAbstractScrollArea *area : window->findChildren<QAbstractScrollArea *>()) {
        // Where a horizontal scroll bar may appear, wide content can still be reached, so those
        // areas are left out.
        if (!area->isVisible() || area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            continue;
        const QWidget *viewport = area->viewport();
        for (QWidget *widget : viewport->findChildren<QWidget *>()) {
            if (!widget->isVisible() || widget->width() == 0)
                continue;
            // This maps the point just past the widget's last column, so touching the edge is
            // allowed. In a viewport 300 wide, a widget at 200 that is 100 wide gives 300 and
            // passes; at 101 it is listed as "301>300".
            const int right = widget->mapTo(viewport, QPoint(widget->width(), 0)).x();
            if (right > viewport->width())
                cut << QString::fromLatin1(widget->metaObject()->className()) + u'#' + widget->objectName() + u' ' +
                           QString::number(right) + u'>' + QString::number(viewport->width());
        }
    }
    return cut;
}

// Puts the application's own style on for one test and undoes what it changed in the process-wide
// style and appearance, so that tests run later in the same process start from the usual state.
class X11WindowFitTest : public ModelFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs the xcb platform on an X display";
        // The name has to be read before setStyle, which takes ownership of the new style and
        // deletes the old one.
        m_style = QApplication::style()->name();
        QApplication::setStyle(new ControlStyle);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a skip in SetUp. An empty name means that the style
        // was not replaced, so there is nothing to put back.
        if (m_style.isEmpty())
            return;
        // The window goes first, so its widgets don't have to live through the appearance and
        // style changes that follow.
        controller.reset();
        Appearance::shared().setDesktopPreference(std::nullopt);
        QApplication::setStyle(QStyleFactory::create(m_style));
    }

    // Holds the controller for the whole test, because the tests keep plain pointers to its window
    // and toolbar.
    std::unique_ptr<MainWindowController> controller;

    // The main window with every page at its minimum size; null when it isn't shown in time.
    QWidget *showAtMinimumSize(AppModel &m)
    {
        MainWindowController::Options options;
        options.pages = CorvintAppDelegate::standardPages(m);
        controller = std::make_unique<MainWindowController>(m, std::move(options));
        QWidget *window = controller->window();
        window->resize(window->minimumSize());
        window->show();
        return QTest::qWaitForWindowExposed(window, patienceMs) ? window : nullptr;
    }

private:
    QString m_style;
};

} // namespace

TEST_F(X11WindowFitTest, EveryPageFitsAtTheMinimumSizeInEitherAppearance)
{
    AppModel &m = makeModel();
    QWidget *window = showAtMinimumSize(m);
    ASSERT_TRUE(window);
    const SystemStats system = machine();
    sampler->deliver(Snapshot(1000, 1.0, {process(10, "editor", 0.3), process(11, "player", 0.1)}, {}, system));
    // The window manager may settle the size a moment after the window is exposed. The checks wait
    // for the minimum, since at a larger size they could pass without proving anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == window->minimumSize(); }, patienceMs));

    const QString shots = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(shots));
    QToolBar *toolbar = controller->toolbar();
    const Page pages[] = {Page::processes, Page::performance, Page::appHistory, Page::startup,
                          Page::details,   Page::services,    Page::settings};
    // Light first, then a live switch to dark and back.
    for (const bool dark : {false, true, false}) {
        Appearance::shared().setDesktopPreference(dark);
        for (const Page page : pages) {
            m.show(page);
            // Gives the page change and the new appearance time to go through layout and painting
            // before anything is measured.
            QTest::qWait(150);
            const std::string where = rawValue(page).toStdString() + (dark ? ", dark" : ", light");
            for (QAction *action : toolbar->actions()) {
                // An action that is hidden on this page may have a hidden widget. One that is
                // visible must have its widget visible too, or the toolbar had no room for it.
                if (QWidget *item = toolbar->widgetForAction(action); item && action->isVisible()) {
                    EXPECT_TRUE(item->isVisible()) << where << ": " << item->objectName().toStdString();
                }
            }
            // Qt's own name for the button a toolbar shows when its items don't fit. It may not
            // exist at all, hence the null check.
            const auto *more = toolbar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
            EXPECT_FALSE(more && more->isVisible()) << where << ": the toolbar folds items away";
            EXPECT_EQ(cutOff(window), QStringList()) << where;
            const QStringList hidden = beyondViewport(window);
            EXPECT_TRUE(hidden.isEmpty()) << where << ": " << hidden.join(u", ").toStdString();
            // The name holds page and appearance but not the round, so the third round overwrites
            // the light pictures of the first. The ones kept show the state after switching back
            // from dark.
            window->grab().save(shots +
                                QStringLiteral("/minimum-%1-%2.png")
                                    .arg(rawValue(page), dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
}

TEST_F(X11WindowFitTest, EveryPerformancePaneFitsSidewaysAtTheMinimumSize)
{
    AppModel &m = makeModel();
    QWidget *window = showAtMinimumSize(m);
    ASSERT_TRUE(window);
    const SystemStats system = machine();
    // Sends the same figures each time, so the panes differ in layout and not in data.
    const auto deliver = [&] {
        sampler->deliver(Snapshot(1000, 1.0, {process(10, "editor", 0.3), process(11, "player", 0.1)}, {}, system));
    };
    deliver();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == window->minimumSize(); }, patienceMs));
    m.show(Page::performance);

    const QString shots = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(shots));
    for (const bool dark : {false, true}) {
        Appearance::shared().setDesktopPreference(dark);
        for (const bool cores : {false, true}) {
            m.setCpuShowsCores(cores);
            // Looked up afresh after each change of the core setting, so no tile pointer from an
            // earlier round is used.
            const QList<PerfTile *> tiles = window->findChildren<PerfTile *>();
            ASSERT_EQ(tiles.size(), 5);
            for (PerfTile *tile : tiles) {
                tile->click();
                // The pane just opened gets a sample of its own before it is measured, because the
                // width it needs depends on the figures it shows.
                deliver();
                QTest::qWait(100);
                const QString pane = paneName(tile->resource());
                const std::string where =
                    pane.toStdString() + (cores ? ", each core" : "") + (dark ? ", dark" : ", light");
                const QStringList hidden = beyondViewport(window);
                EXPECT_TRUE(hidden.isEmpty()) << where << ": " << hidden.join(u", ").toStdString();
                EXPECT_EQ(cutOff(window), QStringList()) << where;
                // For example "minimum-performance-cpu-cores-dark.png". The core setting is part
                // of the name for the other panes too, so the four rounds don't overwrite each
                // other's pictures.
                window->grab().save(shots + QStringLiteral("/minimum-performance-%1%2-%3.png")
                                                .arg(pane, cores ? QStringLiteral("-cores") : QString(),
                                                     dark ? QStringLiteral("dark") : QStringLiteral("light")));
            }
        }
    }
}
