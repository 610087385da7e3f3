#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace corvint {

class FitLabel;

// A menu-like row of the panel: a title, an optional key text, the accent fill under the pointer. The key text is
// for show: the row registers no shortcut. Without an action it is dimmed and does nothing.
class MenuRow : public QWidget {
    Q_OBJECT
public:
    MenuRow(const QString &title, std::function<void()> action, QWidget *parent = nullptr);

    void setShortcut(const std::optional<QString> &text);
    std::optional<QString> shortcut() const;
    FitLabel *titleLabel() const { return m_title; }
    bool hover() const { return m_hover; }
    // Runs the action, as a click does.
    void trigger();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setHover(bool hover);

    FitLabel *m_title;
    FitLabel *m_shortcut;
    std::function<void()> m_action;
    bool m_hover = false;
};

} // namespace corvint
