#pragma once

#include "core/Snapshot.h"
#include "core/StartupGroup.h"
#include "ui/shared/StartupOpeners.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QMenu;
class QVBoxLayout;

namespace corvint {

class AppModel;
class ElidedLabel;
class FoldAnimation;
class ProcessIcon;
class Spinner;
class StartupItemLine;
class Switch;
class ToneLabel;

// One app or vendor on the declarative Startup Apps page: its icon, name, what starts and who publishes it, what its
// processes use now and one control for the whole group; with two or more items it opens into a line per item.
class StartupRow : public QWidget {
    Q_OBJECT
public:
    // The control at the trailing edge.
    struct Trailing {
        enum class Kind { spinner, remove, link, toggle };
        Kind kind = Kind::link;
        QString tooltip;
        // The switch's position, for toggle.
        bool on = false;

        bool operator==(const Trailing &) const = default;
    };

    StartupRow(const StartupGroup &group, AppModel &model, bool leftover, const StartupOpeners &openers,
               QWidget *parent = nullptr);
    ~StartupRow() override;

    static bool busy(const StartupGroup &group, const std::set<QString> &busyIds);
    // The items that may be switched here, in group order.
    static std::vector<StartupItem> togglable(const StartupGroup &group);
    // Every item's running pids in item order, repeats kept.
    static std::vector<std::int32_t> running(const StartupGroup &group);
    // The symbol shown without an icon image.
    static QString symbol(const StartupGroup &group);
    static QString subtitle(const StartupGroup &group, bool leftover);
    // What the group's processes use in the snapshot; none while nothing runs.
    static std::optional<QString> usage(const StartupGroup &group, const Snapshot &snapshot);
    static Trailing trailing(const StartupGroup &group, bool leftover, const std::set<QString> &busyIds);

    const StartupGroup &group() const { return m_group; }
    bool isLeftover() const { return m_leftover; }
    // Shows another state of the same group; open and hover stay.
    void setGroup(const StartupGroup &group);
    // Follows the model: busy ids, and the usage of the latest snapshot.
    void refresh();
    void refreshUsage();

    // Closed at once, without hover, as a row just made.
    void resetState();
    bool isOpen() const { return m_open; }
    // Opens or closes the item lines, animated.
    void setOpen(bool open);
    bool isHovered() const { return m_hover; }
    // The item lines are still moving in or out.
    bool isAnimating() const;

    // The row line's context menu, which the caller owns.
    QMenu *menu() const;

    const Trailing &shownTrailing() const { return m_trailing; }
    ProcessIcon *icon() const { return m_icon; }
    ElidedLabel *nameLabel() const { return m_name; }
    ElidedLabel *subtitleLabel() const { return m_subtitle; }
    ToneLabel *usageLabel() const { return m_usage; }
    // None for a group of one item.
    QAbstractButton *expandButton() const;
    Switch *toggle() const { return m_switch; }
    QAbstractButton *removeButton() const { return m_remove; }
    QAbstractButton *link() const { return m_link; }
    Spinner *spinner() const { return m_spinner; }
    // The item lines, in group order; made when the row first opens.
    std::vector<StartupItemLine *> lines() const;
    QWidget *linesBox() const { return m_lines; }
    // How the row comes into and leaves its section's list.
    FoldAnimation &fold() const { return *m_fold; }

private:
    class RowLine;
    class ExpandButton;

    void showTrailing(const Trailing &trailing);
    void updateLines();
    void setHover(bool hover);

    StartupGroup m_group;
    AppModel &m_model;
    bool m_leftover;
    const StartupOpeners &m_openers;
    bool m_open = false;
    bool m_hover = false;
    Trailing m_trailing;
    bool m_trailingShown = false;

    RowLine *m_line;
    QHBoxLayout *m_lineLayout;
    ProcessIcon *m_icon;
    QGraphicsOpacityEffect *m_iconFade = nullptr;
    ElidedLabel *m_name;
    ExpandButton *m_expand = nullptr;
    QHBoxLayout *m_titleLine;
    ElidedLabel *m_subtitle;
    ToneLabel *m_usage;
    QWidget *m_trailingBox;
    QHBoxLayout *m_trailingLayout;
    Switch *m_switch = nullptr;
    QAbstractButton *m_remove = nullptr;
    QAbstractButton *m_link = nullptr;
    Spinner *m_spinner = nullptr;

    QWidget *m_lines;
    QVBoxLayout *m_linesLayout;
    FoldAnimation *m_linesFold;
    FoldAnimation *m_fold;
    std::vector<StartupItemLine *> m_lineWidgets;
};

} // namespace corvint
