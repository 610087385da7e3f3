#pragma once

#include "core/ProcessGroup.h"
#include "ui/kit/StatusTag.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace corvint {

class AppModel;
class Switch;

// The inspector's Efficiency Mode card: a leaf tile, what the mode does for this group now, and its switch.
class EfficiencyCard : public QWidget {
    Q_OBJECT

public:
    explicit EfficiencyCard(AppModel &model, QWidget *parent = nullptr);

    // `on` is the row's figure; the switch shows it and the next fill brings any change back.
    void set(const ProcessGroup &group, bool on, const std::optional<StatusTag::Kind> &tag);

    bool isOn() const { return m_on; }
    QString description() const;
    Switch &toggle() const { return *m_switch; }

    static QString description(bool on, const std::optional<StatusTag::Kind> &tag);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppModel &m_model;
    ProcessGroup m_group;
    bool m_on = false;
    QLabel *m_description;
    Switch *m_switch;
};

} // namespace corvint
