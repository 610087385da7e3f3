#include "ui/shared/PropertiesWindow.h"

#include "core/DisplayNames.h"
#include "core/OutsideText.h"
#include "ui/kit/Accessibility.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <map>
#include <utility>

namespace corvint::PropertiesWindow {

namespace {

using Key = std::pair<std::int32_t, Date>;

std::map<Key, QPointer<QWidget>> &open()
{
    static std::map<Key, QPointer<QWidget>> windows;
    return windows;
}

Key keyOf(const ProcSample &process)
{
    return {process.pid, process.startTime};
}

void forget(const Key &key, const QWidget *window)
{
    auto &all = open();
    if (const auto found = all.find(key); found != all.end() && (!found->second || found->second.data() == window))
        all.erase(found);
}

// Leaves the map as soon as it closes: until its deletion comes round, a new request opens a new window.
class Window : public QWidget {
public:
    explicit Window(Key key)
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          m_key(key)
    {
        Accessibility::setRole(this, QAccessible::Dialog);
        setAttribute(Qt::WA_DeleteOnClose);
        for (const QKeySequence &closeKey : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
            auto *close = new QAction(this);
            close->setShortcut(closeKey);
            connect(close, &QAction::triggered, this, &QWidget::close);
            addAction(close);
        }
    }
    ~Window() override { forget(m_key, this); }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        forget(m_key, this);
        QWidget::closeEvent(event);
    }

    // The window opens with the keyboard's focus on its first button, marked as Tab marks it: the toolkit marks a
    // focus only once Tab has moved it. Once the window has come forward and given its focus back.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate && !m_marked) {
            m_marked = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    setAttribute(Qt::WA_KeyboardFocusChange);
                    if (QWidget *focus = focusWidget())
                        focus->update();
                },
                Qt::QueuedConnection);
        }
        return QWidget::event(event);
    }

private:
    Key m_key;
    bool m_marked = false;
};

void raise(QWidget *window)
{
    window->show();
    window->raise();
    // A window manager may keep the focus where it is.
    window->activateWindow();
}

// The screen of the main window (the active one, which opened this), else the primary screen.
QScreen *screenForNewWindow()
{
    if (QWidget *active = QApplication::activeWindow())
        if (QScreen *screen = active->screen())
            return screen;
    return QGuiApplication::primaryScreen();
}

} // namespace

void show(const ProcSample &process)
{
    show(process, PropertiesView::Environment::system());
}

void show(const ProcSample &process, const PropertiesView::Environment &environment)
{
    const Key key = keyOf(process);
    auto &windows = open();
    if (const auto found = windows.find(key); found != windows.end()) {
        if (found->second) {
            raise(found->second);
            return;
        }
        windows.erase(found);
    }

    auto *window = new Window(key);
    window->setWindowTitle(OutsideText::isolated(DisplayNames::title(process)) + QStringLiteral(" Properties"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new PropertiesView(process, environment, window);
    layout->addWidget(view);
    const int width = view->width();
    const int height = layout->hasHeightForWidth() ? layout->heightForWidth(width) : layout->sizeHint().height();
    window->setFixedSize(width, height);
    if (QScreen *screen = screenForNewWindow()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }

    if (auto *first = view->findChild<QPushButton *>())
        first->setFocus(Qt::TabFocusReason);
    windows[key] = window;
    raise(window);
}

QWidget *window(const ProcSample &process)
{
    const auto found = open().find(keyOf(process));
    return found == open().end() ? nullptr : found->second.data();
}

std::size_t openCount()
{
    std::size_t count = 0;
    for (const auto &[key, window] : open())
        if (window)
            ++count;
    return count;
}

} // namespace corvint::PropertiesWindow
