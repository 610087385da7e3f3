#include "ui/shell/LiveUpdater.h"

#include "core/Clock.h"
#include "core/Product.h"
#include "model/UpdatesModel.h"
#include "platform/BootClockTimer.h"
#include "platform/LogindWake.h"
#include "platform/Workspace.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SoftwareUpdateSection.h"
#include "updates/AppcastParser.h"
#include "updates/AppcastSignature.h"
#include "updates/NetworkUpdateTransport.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateController.h"
#include "updates/UpdateWorker.h"

#include <QPointer>
#include <QSysInfo>

namespace corvint {

LiveUpdater::Options LiveUpdater::Options::standard()
{
    Options options;
    options.version = Product::version();
    options.build = Product::buildNumber();
    options.feedURL = Product::appcastURL();
    options.stagingDirectory = UpdateChecker::liveStagingDirectory();
    options.allowedHost = Product::updateHost();
    options.publicKeyBase64 = AppcastSignature::publicKeyBase64();
    options.clock = &Clock::system();
    options.makeTransport = [] { return std::make_shared<NetworkUpdateTransport>(); };
    options.open = [](const QString &package) { return Workspace::shared().openURL(QUrl::fromLocalFile(package)); };
    options.makeWake = [] { return std::make_unique<LogindWake>(); };
    return options;
}

LiveUpdater::LiveUpdater(SettingsStore &defaults, Options options) : m_defaults(defaults), m_options(std::move(options))
{}

LiveUpdater::~LiveUpdater()
{
    if (m_model) {
        SettingsView::setUpdateSection({});
        if (UpdatesModel::current() == m_model.get())
            UpdatesModel::setCurrent(nullptr);
    }
    m_wake.reset();
    m_model.reset();
    m_controller.reset();
    m_worker.reset();
}

qint64 LiveUpdater::buildNumber(const std::optional<QString> &text)
{
    return text ? AppcastParser::decimal(*text).value_or(0) : 0;
}

void LiveUpdater::live(SettingsOpener showSettings)
{
    if (m_model)
        return;
    m_showSettings = std::move(showSettings);

    // Read once: the checker and the install-time verification use the same key.
    const std::optional<AppcastSignature::PublicKey> key = AppcastSignature::publicKey(m_options.publicKeyBase64);
    UpdateChecker::Config config;
    config.feedURL = m_options.feedURL;
    config.currentBuild = buildNumber(m_options.build);
    config.currentVersion = m_options.version.value_or(QString());
    config.systemVersion = UpdateChecker::systemVersion(QSysInfo::productVersion());
    config.stagingDirectory = m_options.stagingDirectory;
    config.publicKey = key;
    config.allowedHost = m_options.allowedHost;
    const qint64 packageBytes = config.limits.packageBytes;
    auto makeTransport = m_options.makeTransport;
    m_worker = std::make_unique<UpdateWorker>([config, makeTransport]() mutable {
        config.transport = makeTransport ? makeTransport() : nullptr;
        return std::make_unique<UpdateChecker>(config);
    });

    // The operations that answer through the controller find it here once it is made; a late answer after it has
    // gone is dropped.
    auto self = std::make_shared<QPointer<UpdateController>>();
    UpdateController::Operations ops;
    UpdateWorker *worker = m_worker.get();
    ops.check = [worker, self](std::function<void(UpdateResult)> done) {
        if (*self)
            worker->check(self->data(), std::move(done));
    };
    ops.clock = m_options.clock;
    const Clock *clock = m_options.clock;
    ops.schedule = m_options.schedule ? m_options.schedule : [self, clock](Date date, std::function<void()> action) {
        if (*self)
            new BootClockTimer(BootClockTimer::waitUntil(date, clock->wall()), std::move(action), self->data());
    };
    ops.open = m_options.open;
    ops.ownUpdates = key.has_value();
    ops.verify = [key, packageBytes, current = config.currentVersion](const QString &package, const AppcastItem &item) {
        return UpdateChecker::stagedPackageIsIntact(package, item, key, item.length >= 1 ? item.length : packageBytes,
                                                    current);
    };
    m_controller = std::make_unique<UpdateController>(std::move(ops), m_defaults);
    *self = m_controller.get();

    m_model = std::make_unique<UpdatesModel>(*m_controller);
    UpdatesModel::setCurrent(m_model.get());
    QPointer<UpdatesModel> model(m_model.get());
    const std::optional<QString> version = m_options.version;
    const std::optional<QString> build = m_options.build;
    SettingsView::setUpdateSection([model, version, build](QWidget *parent) -> QWidget * {
        if (!model)
            return nullptr;
        return new SoftwareUpdateSection(*model, version, build, parent);
    });

    if (m_options.makeWake)
        m_wake = m_options.makeWake();
    if (m_wake)
        QObject::connect(m_wake.get(), &LogindWake::woke, m_model.get(), [model] {
            if (model)
                model->start();
        });
}

void LiveUpdater::checkForUpdates()
{
    if (!m_model)
        return;
    if (m_showSettings)
        m_showSettings(SettingsAnchor::softwareUpdate, true);
    m_model->checkNow();
}

void LiveUpdater::start()
{
    if (m_model)
        m_model->start();
}

} // namespace corvint
