#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace corvint {

class SymbolView;

// The notice strip a page shows above its table: a symbol, a wrapping text, an optional "Not Now" and one button.
class NoticeBar : public QWidget {
    Q_OBJECT
public:
    NoticeBar(const QString &text, const QString &button, const QString &symbol, std::function<void()> dismiss,
              std::function<void()> action, QWidget *parent = nullptr);

    // The main button.
    void pressed();
    // "Not Now": fades the bar out, hides it at the end, and calls dismiss at once.
    void dismissed();

    QLabel *label() const { return m_label; }
    // Its buttons left to right, as Tab reaches them.
    const std::vector<QPushButton *> &buttons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_action;
    std::function<void()> m_dismiss;
    QLabel *m_label;
    std::vector<QPushButton *> m_buttons;
    QPointer<QPropertyAnimation> m_fade;
};

} // namespace corvint
