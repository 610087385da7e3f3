#pragma once

#include "core/StartupItem.h"
#include "ui/shared/StartupOpeners.h"

#include <QWidget>

#include <set>

class QAbstractButton;
class QHBoxLayout;

namespace corvint {

class AppModel;
class ElidedLabel;
class Spinner;
class Switch;
class ToneLabel;

// One item of an opened startup row: what it is, its label or app path, and one control for the item alone.
class StartupItemLine : public QWidget {
    Q_OBJECT
public:
    // The control at the trailing edge.
    struct Trailing {
        enum class Kind { spinner, status, toggle, link };
        Kind kind = Kind::link;
        // The status words, for status.
        QString text;
        QString tooltip;
        // The switch's position, for toggle.
        bool on = false;

        bool operator==(const Trailing &) const = default;
    };

    StartupItemLine(const StartupItem &item, AppModel &model, const StartupOpeners &openers, QWidget *parent = nullptr);

    // The words for the item's kind.
    static QString kind(const StartupItem &item);
    // The first line (the detail, else the kind) and the second (the label, else the app path, else nothing).
    static QString title(const StartupItem &item);
    static QString subline(const StartupItem &item);
    static Trailing trailing(const StartupItem &item, const std::set<QString> &busy);

    const StartupItem &item() const { return m_item; }
    // Shows another state of the same item.
    void setItem(const StartupItem &item);
    // Follows the model's busy ids.
    void refresh();

    const Trailing &shownTrailing() const { return m_trailing; }
    ToneLabel *titleLabel() const { return m_title; }
    ElidedLabel *sublineLabel() const { return m_subline; }
    ToneLabel *statusLabel() const { return m_status; }
    Switch *toggle() const { return m_switch; }
    QAbstractButton *link() const { return m_link; }
    Spinner *spinner() const { return m_spinner; }

private:
    void showTrailing(const Trailing &trailing);

    StartupItem m_item;
    AppModel &m_model;
    const StartupOpeners &m_openers;
    Trailing m_trailing;
    bool m_trailingShown = false;
    ToneLabel *m_title;
    ElidedLabel *m_subline;
    QHBoxLayout *m_row;
    ToneLabel *m_status = nullptr;
    Switch *m_switch = nullptr;
    QAbstractButton *m_link = nullptr;
    Spinner *m_spinner = nullptr;
};

} // namespace corvint
