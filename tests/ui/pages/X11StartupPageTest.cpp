// The real main window on the Startup Apps page under Xvfb and a window manager, fed by the real loader over a
// fixture machine (units of the user and the system, autostart folders, a fake service-manager tool); saves the page
// light and dark under the build folder for a person to look at.
#include "core/AutostartLoginItems.h"
#include "core/CodeSigning.h"
#include "core/LaunchdIndex.h"
#include "core/ManualExecutor.h"
#include "core/SamplerControl.h"
#include "core/Shell.h"
#include "core/StartupLoader.h"
#include "model/AppModel.h"
#include "model/LiveStartupBackend.h"
#include "platform/SettingsStore.h"
#include "support/Patience.h"
#include "ui/kit/Appearance.h"
#include "ui/pages/StartupPage.h"
#include "ui/shell/CorvintAppDelegate.h"
#include "ui/shell/MainWindowController.h"
#include "ui/shell/MessageBoxDialogs.h"
#include "ui/table/GridTableController.h"

#include "support/FakeTool.h"
#include "support/FixtureTree.h"
#include "support/UnitStartupEnvironment.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace corvint;

namespace {

// A sampler that takes no samples: each control call is ignored, and a snapshot reaches the model
// when the test hands one to deliver.
class StillSampler final : public SamplerControl {
public:
    void start(double, Detail) override {}
    void stop() override {}
    void refreshNow() override {}
    void setCountsProcesses(bool) override {}
    void setWantedFigures(Figures) override {}
    void deliver(Snapshot snapshot) const { publish(std::move(snapshot)); }
};

// The backend is given the address of the signing cache and the path of the fake tool, so these
// members must outlive it. They do, because the model that holds the backend is a local of the
// test body and goes before the fixture's members.
class X11StartupPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs the xcb platform on an X display";
        const std::string root = tree.path();
        // The programs are empty files, but they exist and are executable, so the units that name
        // them point at something real. The tree takes paths relative to its root, while the
        // permissions call needs the full path.
        for (const char *program : {"/opt/acme/bin/sync", "/opt/acme/bin/agent", "/opt/backup/backupd"}) {
            tree.write(program, "");
            std::filesystem::permissions(root + program, std::filesystem::perms::owner_all);
        }
        const std::string user = "/home/ann/.config/systemd/user";
        tree.write(user + "/acme-sync.service",
                   "[Service]\nExecStart=" + root + "/opt/acme/bin/sync --watch\n[Install]\nWantedBy=default.target\n");
        tree.write(user + "/acme-agent.service",
                   "[Service]\nExecStart=" + root + "/opt/acme/bin/agent\n[Install]\nWantedBy=default.target\n");
        // This path has no root in front of it, so it names a program that doesn't exist, unlike
        // the two units above.
        tree.write("/etc/systemd/user/notes.service", "[Service]\nExecStart=/nonexistent/notes\n");
        tree.write("/etc/systemd/system/backupd.service",
                   "[Service]\nExecStart=" + root + "/opt/backup/backupd\nRestart=always\n");
        // Has no install section: what starts it is the timer below, which by systemd's rule
        // activates the service of the same name.
        tree.write("/etc/systemd/system/nightly.service",
                   "[Service]\nExecStart=" + root + "/opt/backup/backupd --now\n");
        tree.write("/etc/systemd/system/nightly.timer", "[Timer]\nOnCalendar=daily\n");
        // A link whose target is missing, so the loader meets a unit it can't read.
        tree.link("/etc/systemd/system/gone.service", "/nonexistent/gone.service");
        const std::string head = "[Desktop Entry]\nType=Application\n";
        tree.write("/home/ann/.config/autostart/editor.desktop",
                   head + "Name=Editor\nIcon=accessories-text-editor\nExec=/bin/sh\n");
        tree.write("/etc/xdg/autostart/tray.desktop", head + "Name=Tray\nExec=/nonexistent/tray\n");

        // The fake tool's answers are filed under the exact command text, here for uid 1000. The
        // agent is wanted by default.target in its unit file yet disabled in this answer, so the
        // two sources disagree about it.
        launchctl.answer("print-disabled gui/1000",
                         "disabled services = {\n\t\"acme-sync.service\" => enabled\n\t\"acme-agent.service\" => "
                         "disabled\n}\n");
        launchctl.answer("print-disabled system", "disabled services = {\n\t\"backupd.service\" => disabled\n}\n");
        // The process ids in these listings, 4100 and 4300, are those of the two samples the test
        // delivers, so a service can be matched with its running process.
        launchctl.answer("print gui/1000", "gui/1000 = {\n\tservices = {\n\t\t4100\t-\tacme-sync.service\n\t}\n}\n");
        launchctl.answer("print system", "system = {\n\tservices = {\n\t\t4300\t-\tnightly.service\n\t}\n}\n");
    }

    // Turns a path inside the tree into a full one, so that a sample's executable equals the one
    // in the unit's ExecStart.
    QString p(const char *path) const { return QString::fromStdString(tree.path()) + path; }

    StartupLoader::Environment environment()
    {
        StartupLoader::Environment e = test::unitStartupEnvironment(tree.path(), launchctl.path(), &signing);
        e.capabilities = StartupLoader::systemCapabilities();
        return e;
    }

    test::FixtureTree tree;
    FakeTool launchctl{QStringLiteral("corvint-launchctl")};
    // Answers one signature per path, in the order asked. A path containing "acme" is signed by
    // Acme Corp and any other by Backup Ltd, so no program is inspected.
    CodeSigning::Cache signing{[](const QStringList &paths) {
        std::vector<CodeSigning::Signature> out;
        for (const QString &path : paths)
            out.push_back(CodeSigning::Signature::developer(path.contains("acme") ? QStringLiteral("Acme Corp")
                                                                                  : QStringLiteral("Backup Ltd")));
        return out;
    }};
    QTemporaryDir config;
};

} // namespace

TEST_F(X11StartupPageTest, MainWindowShowsTheLoadedItemsLightAndDark)
{
    ManualClock clock;
    auto timers = std::make_unique<ManualExecutor>(clock);
    // The bare pointers to the timers and the sampler are taken before ownership moves into the
    // model. They stay usable for as long as the model lives.
    ManualExecutor *manual = timers.get();
    auto still = std::make_unique<StillSampler>();
    StillSampler *sampler = still.get();
    AppModel::Services services;
    services.sampler = std::move(still);
    services.defaults = std::make_unique<SettingsStore>(config.filePath("settings.json"));
    services.dialogs = std::make_unique<MessageBoxDialogs>();
    services.timers = std::move(timers);
    services.startup = std::make_shared<LiveStartupBackend>(environment());
    AppModel model(std::move(services));
    ProcSample sync(4100, 1, 1000, "ann", "sync", p("/opt/acme/bin/sync"), 4100, 1.7e9, false, true, true);
    // A shift by 20 turns mebibytes into bytes: 420 becomes 440,401,920.
    sync.memory = 420ull << 20;
    sync.cpu = 0.02;
    ProcSample nightly(4300, 1, 0, "root", "backupd", p("/opt/backup/backupd"), 4300, 1.7e9, false, false, true);
    nightly.memory = 12ull << 20;
    sampler->deliver(Snapshot(1.7e9, 1, {sync, nightly}, {}, {}));

    MainWindowController::Options options;
    options.pages = CorvintAppDelegate::standardPages(model);
    MainWindowController c(model, std::move(options));
    c.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window(), test::patienceMs));
    c.window()->resize(1180, 640);
    model.show(Page::startup);
    auto *page = dynamic_cast<StartupPage *>(c.container().current());
    ASSERT_NE(page, nullptr) << "the Startup Apps page, not a placeholder";

    // The limit is measured on the steady clock, because the manual clock isn't advanced in this
    // test and could not end the loop.
    const auto deadline = std::chrono::steady_clock::now() + test::patience;
    // Goes on while the list is empty too, since "not loading" alone would also hold before the
    // load starts. Each round runs the due work and then lets Qt handle its events for 10 ms.
    while ((model.startupLoading() || model.startupItems().empty()) && std::chrono::steady_clock::now() < deadline) {
        manual->runDue();
        QTest::qWait(10);
    }
    // Picks up work that came due during the last wait, before the rows are read.
    manual->runDue();
    ASSERT_FALSE(model.startupItems().empty()) << "the loader read the fixture machine";
    ASSERT_FALSE(page->grid().roots().empty());
    QStringList names;
    for (const auto &node : page->grid().roots())
        names << page->cell(*node, "name").text;
    EXPECT_TRUE(names.contains("Editor")) << names.join(", ").toStdString();
    page->grid().expandAll(true);

    const QString folder = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    auto &appearance = Appearance::shared();
    // Remembers the override in force, so that the end of the test can put that back instead of
    // merely clearing it.
    const auto before = appearance.override();
    for (const bool dark : {false, true}) {
        appearance.setOverride(dark);
        QTest::qWait(400);
        const QImage image = c.window()->grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QString path = folder + QStringLiteral("/startup-%1.png").arg(dark ? "dark" : "light");
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
    appearance.setOverride(before);
}
