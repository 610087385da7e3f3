// The check boxes and checked buttons of the settings window and the toolbars, drawn in the dark palette: a box that
// shows, and the chosen segment lighter than the others. The light palette is drawn as the platform's style draws it.
#include "ui/kit/ControlStyle.h"
#include "ui/kit/Appearance.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

using namespace corvint;

namespace {

struct Drawn {
    QImage image;
    QRect indicator;
};

Drawn checkBox(QStyle *style, bool dark, bool checked)
{
    QCheckBox box(QStringLiteral("Open at login"));
    box.setStyle(style);
    box.setPalette(Appearance::standardPalette(dark));
    box.setChecked(checked);
    box.resize(box.sizeHint());
    QStyleOptionButton option;
    option.initFrom(&box);
    return {box.grab().toImage(), style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box)};
}

// The largest lightness step from the window colour around the box to any pixel of the box's frame.
int boxEdge(const Drawn &drawn)
{
    const int window = drawn.image.pixelColor(drawn.image.width() - 1, 0).lightness();
    int most = 0;
    const QRect r = drawn.indicator;
    for (int x = r.left(); x <= r.right(); ++x)
        for (const int y : {r.top(), r.top() + 1, r.bottom() - 1, r.bottom()})
            most = std::max(most, std::abs(drawn.image.pixelColor(x, y).lightness() - window));
    return most;
}

// The mean lightness of each of the three segments, the first chosen.
std::vector<double> segments(QStyle *style, bool dark)
{
    QWidget control;
    control.setPalette(Appearance::standardPalette(dark));
    auto *row = new QHBoxLayout(&control);
    row->setSpacing(0);
    std::vector<QToolButton *> buttons;
    for (const char *label : {"All", "Third-party", "Linux"}) {
        auto *segment = new QToolButton(&control);
        segment->setStyle(style);
        segment->setText(QString::fromLatin1(label));
        segment->setCheckable(true);
        row->addWidget(segment);
        buttons.push_back(segment);
    }
    buttons.front()->setChecked(true);
    control.resize(control.sizeHint());
    const QImage image = control.grab().toImage();
    std::vector<double> means;
    for (QToolButton *segment : buttons) {
        const QRect inside = segment->geometry().adjusted(3, 3, -3, -3);
        double sum = 0;
        int n = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x, ++n)
                sum += image.pixelColor(x, y).lightness();
        means.push_back(n ? sum / n : 0);
    }
    return means;
}

} // namespace

TEST(ControlStyle, darkCheckBoxesShowTheirBoxAndLightOnesStayAsTheyWere)
{
    ControlStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
    const std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "checked" : "unchecked");
        EXPECT_GE(boxEdge(checkBox(&style, true, checked)), 60) << "the box stands out from the dark window";
        EXPECT_LT(boxEdge(checkBox(plain.get(), true, checked)), 30) << "as it did not before";
        EXPECT_EQ(checkBox(&style, false, checked).image, checkBox(plain.get(), false, checked).image);
    }
}

TEST(ControlStyle, theChosenSegmentIsTheLightestOnADarkWindow)
{
    ControlStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
    const std::vector<double> dark = segments(&style, true);
    ASSERT_EQ(dark.size(), 3u);
    EXPECT_GT(dark[0], dark[1] + 10);
    EXPECT_GT(dark[0], dark[2] + 10);

    // Light: the platform's own look, where the chosen segment is the pressed, darker one.
    const std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_EQ(segments(&style, false), segments(plain.get(), false));
    const std::vector<double> before = segments(plain.get(), true);
    EXPECT_LT(before[0], before[1]) << "what read backwards";
}
