/*
 * Lays out four equal cards in a row and turns one set of machine figures into their contents.
 * setVitals() has cards() format the figures, then hands each card its content with the same stamp
 * and interval. The order in cards() is the order on screen, since both arrays are matched by
 * index.
 */
#include "ui/declarative/processes/VitalsStrip.h"

#include "core/Format.h"
#include "ui/shared/LiveSeries.h"

#include <QHBoxLayout>

namespace corvint {

VitalsStrip::VitalsStrip(std::function<void()> open, QWidget *parent) : QWidget(parent), m_open(std::move(open))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    for (VitalCard *&card : m_cards) {
        card = new VitalCard(this);
        connect(card, &QAbstractButton::clicked, this, [this] {
            // Calling an empty std::function throws, so a strip made without an action ignores
            // clicks.
            if (m_open)
                m_open();
        });
        row->addWidget(card, 1);
    }
    // Default figures give the cards their titles and layout before the first real ones arrive.
    setVitals(Vitals());
}

void VitalsStrip::setVitals(const Vitals &vitals)
{
    const std::array<VitalCard::Content, 4> contents = cards(vitals);
    for (std::size_t i = 0; i < m_cards.size(); ++i)
        m_cards[i]->set(contents[i], vitals.stamp, LiveSeries::interval(vitals.interval));
}

std::array<VitalCard::Content, 4> VitalsStrip::cards(const Vitals &v)
{
    std::array<VitalCard::Content, 4> out;

    VitalCard::Content &cpu = out[0];
    cpu.title = QStringLiteral("CPU");
    cpu.value = Format::percent(v.cpu);
    // A blank line rather than none, so the card keeps its height before the core count is known.
    cpu.detail = v.cores < 1 ? QStringLiteral(" ") : QStringLiteral("%1 cores").arg(v.cores);
    cpu.values = v.cpuHistory;
    cpu.floor = 0.25;

    VitalCard::Content &memory = out[1];
    memory.title = QStringLiteral("Memory");
    memory.value = Format::bytes(v.memoryUsed);
    // The level is a whole number, so this test and the alert's "> 3" below agree: at 4 both the
    // detail and the figure turn red, at 3 neither does. With a total of zero the detail stays
    // unset and its line is hidden.
    if (v.pressureLevel >= 4) {
        memory.detail = QStringLiteral("Pressure high");
        memory.detailCritical = true;
    } else if (v.memoryTotal != 0) {
        memory.detail = QStringLiteral("of ") + Format::bytes(v.memoryTotal).remove(QStringLiteral(".00"));
    }
    memory.alert = v.pressureLevel > 3;
    memory.values = v.memoryHistory;
    memory.top = 1;
    memory.floor = 0;

    VitalCard::Content &disk = out[2];
    disk.title = QStringLiteral("Disk");
    disk.value = Format::throughput(v.diskRead + v.diskWrite);
    // Disk and network set the pair and no detail, so the card shows the two figures in place of a
    // text line. The value above is their sum.
    disk.inOut = InOut::Figures{Format::throughput(v.diskRead), Format::throughput(v.diskWrite), QStringLiteral("Read"),
                                QStringLiteral("Written")};
    disk.values = v.diskHistory;
    disk.floor = 1048576;

    VitalCard::Content &network = out[3];
    network.title = QStringLiteral("Network");
    network.value = Format::bitrate(v.netIn + v.netOut);
    network.inOut = InOut::Figures{Format::bitrate(v.netIn), Format::bitrate(v.netOut), QStringLiteral("Received"),
                                   QStringLiteral("Sent")};
    network.values = v.netHistory;
    network.floor = 65536;
    return out;
}

} // namespace corvint
