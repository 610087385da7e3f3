#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace corvint {

class FitLabel;

// A menu-like row of the panel: a title, an optional key text, the accent fill under the pointer or while it has
// the keyboard focus (Tab reaches it; Return, Enter or Space runs it). The key text is for show: the row registers
// no shortcut. Without an action it is dimmed and does nothing.
class MenuRow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ title)
    Q_PROPERTY(QString detail READ shortcutText)
public:
    MenuRow(const QString &title, std::function<void()> action, QWidget *parent = nullptr);

    void setShortcut(const std::optional<QString> &text);
    std::optional<QString> shortcut() const;
    QString title() const;
    QString shortcutText() const { return shortcut().value_or(QString()); }
    FitLabel *titleLabel() const { return m_title; }
    bool hover() const { return m_hover; }

public slots:
    // Runs the action, as a click does.
    void trigger();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void setHover(bool hover);

    FitLabel *m_title;
    FitLabel *m_shortcut;
    std::function<void()> m_action;
    bool m_hover = false;
    bool m_pointer = false;
};

} // namespace corvint
