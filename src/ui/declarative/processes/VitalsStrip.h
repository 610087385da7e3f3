#pragma once

#include "ui/declarative/processes/VitalCard.h"
#include "ui/declarative/processes/Vitals.h"

#include <QWidget>

#include <array>
#include <functional>

namespace corvint {

// Four equal cards for the whole machine: CPU, Memory, Disk and Network. A click on any of them runs `open`.
class VitalsStrip : public QWidget {
    Q_OBJECT

public:
    explicit VitalsStrip(std::function<void()> open, QWidget *parent = nullptr);

    void setVitals(const Vitals &vitals);

    // The four cards' contents, in order.
    static std::array<VitalCard::Content, 4> cards(const Vitals &vitals);

    VitalCard &card(int index) const { return *m_cards[static_cast<std::size_t>(index)]; }

private:
    std::function<void()> m_open;
    std::array<VitalCard *, 4> m_cards{};
};

} // namespace corvint
