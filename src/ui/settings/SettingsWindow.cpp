#include "ui/settings/SettingsWindow.h"

#include "model/AppModel.h"
#include "model/DockPolicy.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "ui/kit/Accessibility.h"
#include "ui/settings/SettingsScroll.h"
#include "ui/settings/SettingsView.h"

#include <QAction>
#include <QApplication>
#include <QHideEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>

namespace corvint {

namespace {

constexpr QSize kContentSize(560, 640);

// Tells its owner whenever it goes off screen, closed or minimised.
class Frame : public QWidget {
public:
    explicit Frame(std::function<void()> hidden) : m_hidden(std::move(hidden)) {}

protected:
    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        if (m_hidden)
            m_hidden();
    }

private:
    std::function<void()> m_hidden;
};

} // namespace

SettingsWindow &SettingsWindow::shared()
{
    // The owner only; the window itself is deleted when the application quits, before the toolkit goes.
    static SettingsWindow instance;
    return instance;
}

SettingsView *SettingsWindow::view() const
{
    return m_view;
}

void SettingsWindow::show(AppModel &model, std::optional<SettingsAnchor> anchor, bool activate)
{
    if (!m_window)
        create(model);
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    if (activate) {
        setDockPolicy(DockPolicy::regular);
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    } else {
        m_window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        m_window->show();
        m_window->raise();
        m_window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    if (anchor)
        SettingsScroll::shared().setTarget(anchor);
}

void SettingsWindow::create(AppModel &model)
{
    m_model = &model;
    auto *window = new Frame([this] { saveFrame(); });
    Accessibility::setRole(window, QAccessible::Dialog);
    window->setObjectName(QStringLiteral("CorvintSettingsWindow"));
    window->setWindowTitle(QStringLiteral("Corvint Settings"));
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setAttribute(Qt::WA_QuitOnClose, true);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SettingsView(model, nullptr, window);
    layout->addWidget(m_view);

    // The main menu lives on the main window; Close works here too, and Esc as in any window but the main one.
    for (const QKeySequence &key : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)}) {
        auto *close = new QAction(window);
        close->setShortcut(key);
        QObject::connect(close, &QAction::triggered, window, &QWidget::close);
        window->addAction(close);
    }

    // The main window goes above others when the setting is turned on here: this window goes with it, or it would
    // end up behind the main window while it keeps the keyboard.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, model.alwaysOnTop());
    QObject::connect(&model, &AppModel::alwaysOnTopChanged, window, [window](bool onTop) {
        QWindow *handle = window->windowHandle();
        if (!handle || !window->isVisible()) {
            window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
            return;
        }
        // As for the main window: the mapped window's state changes rather than being made again.
        handle->setFlag(Qt::WindowStaysOnTopHint, onTop);
        window->overrideWindowFlags(handle->flags());
        window->raise();
    });

    const std::optional<QString> frame = model.defaults().string(SettingsKeys::settingsFrame);
    if (!frame || !window->restoreGeometry(QByteArray::fromBase64(frame->toLatin1()))) {
        window->resize(kContentSize);
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect area(QPoint(0, 0), kContentSize);
            area.moveCenter(screen->availableGeometry().center());
            window->move(area.topLeft());
        }
    }
    // The size is the form's, whatever a stored frame says.
    window->setFixedSize(kContentSize);
    m_window = window;
    m_quitting = QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [this] { discard(); });
}

void SettingsWindow::saveFrame() const
{
    if (m_window && m_model)
        m_model->defaults().set(SettingsKeys::settingsFrame, QString::fromLatin1(m_window->saveGeometry().toBase64()));
}

void SettingsWindow::discard()
{
    QObject::disconnect(m_quitting);
    if (!m_window)
        return;
    if (m_window->isVisible())
        saveFrame();
    delete m_window;
    m_model = nullptr;
}

} // namespace corvint
