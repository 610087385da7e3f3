#include "ui/shell/MessageBoxDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace corvint {

namespace {

void activate(QWidget *window)
{
    if (!window || !window->isVisible())
        return;
    window->raise();
    window->activateWindow();
}

void setUp(QMessageBox &box, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    box.setIcon(icon);
    box.setTextFormat(Qt::PlainText);
    box.setText(title);
    box.setInformativeText(text);
    // QMessageBox guesses the informative text's format; only the main text follows setTextFormat().
    if (auto *informative = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
}

// A popup (the tray panel) holds the pointer and keyboard grab: an alert shown over it would get no input. It
// gives way first, as it would on losing the focus.
void closePopups()
{
    for (int guard = 0; guard < 16; ++guard) {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup)
            return;
        popup->close();
    }
}

QWidget *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("CorvintMainWindow"))
            return widget;
    }
    return nullptr;
}

QWidget *parentFor(QWidget *window)
{
    // A hidden window (closed to the tray) would make the alert a child of nothing on screen.
    return window && window->isVisible() ? window : nullptr;
}

// One OK button.
void alert(QWidget *window, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    closePopups();
    QMessageBox box(parentFor(window));
    setUp(box, icon, title, text);
    box.setStandardButtons(QMessageBox::Ok);
    activate(window);
    box.exec();
}

} // namespace

MessageBoxDialogs::MessageBoxDialogs(std::function<QWidget *()> window)
    : m_window(window ? std::move(window) : mainWindow)
{}

void MessageBoxDialogs::inform(const QString &title, const QString &text)
{
    alert(m_window(), QMessageBox::Information, title, text);
}

void MessageBoxDialogs::warn(const QString &title, const QString &text)
{
    alert(m_window(), QMessageBox::Warning, title, text);
}

bool MessageBoxDialogs::confirm(const QString &title, const QString &text, const QString &button, bool destructive)
{
    QWidget *window = m_window();
    closePopups();
    QMessageBox box(parentFor(window));
    setUp(box, QMessageBox::Warning, title, text);
    QPushButton *first = box.addButton(button, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(first);
    box.setEscapeButton(cancel);
    activate(window);
    box.exec();
    return box.clickedButton() == first;
}

} // namespace corvint
