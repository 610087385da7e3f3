#pragma once

#include "core/ProcSample.h"

#include <QWidget>

class QPushButton;

namespace corvint {

class AppModel;

// One member process in the inspector: its title and, while the pointer is over it, a small End button in place of
// its processor and memory figures.
class MemberRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowHeight = 26;

    MemberRow(const ProcSample &process, AppModel &model, QWidget *parent = nullptr);

    void setProcess(const ProcSample &process);
    const ProcSample &process() const { return m_process; }
    const QString &title() const { return m_title; }
    bool hover() const { return m_hover; }
    void setHover(bool hover);
    QPushButton *endButton() const { return m_end; }
    // Tertiary for a share that reads "0%", secondary otherwise.
    QColor cpuColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    ProcSample m_process;
    QString m_title;
    AppModel &m_model;
    QPushButton *m_end;
    bool m_hover = false;
};

} // namespace corvint
