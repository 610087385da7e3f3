#pragma once

#include <QString>
#include <QWidget>

namespace corvint {

class FitLabel;

// A pair of figures, incoming then outgoing, each behind its arrow and with its own help text.
class InOut : public QWidget {
    Q_OBJECT

public:
    struct Figures {
        QString down;
        QString up;
        QString downHelp;
        QString upHelp;

        bool operator==(const Figures &) const = default;
    };

    explicit InOut(QWidget *parent = nullptr);

    void setFigures(const Figures &figures);
    const Figures &figures() const { return m_figures; }
    // The group of one direction: its arrow and text, carrying the help text.
    QWidget &downGroup() const { return *m_downGroup; }
    QWidget &upGroup() const { return *m_upGroup; }

private:
    Figures m_figures;
    QWidget *m_downGroup;
    QWidget *m_upGroup;
    FitLabel *m_down;
    FitLabel *m_up;
};

} // namespace corvint
