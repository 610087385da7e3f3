// Renders the design-system views in light and dark into PNGs under the build folder, for a person to look at.
#include "ui/kit/Appearance.h"
#include "ui/kit/BannerView.h"
#include "ui/kit/CardBackground.h"
#include "ui/kit/DS.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MenuBuilder.h"
#include "ui/kit/Meter.h"
#include "ui/kit/NoticeBar.h"
#include "ui/kit/RowButton.h"
#include "ui/kit/StatusTag.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/shared/ProcessIcon.h"
#include "ui/shell/ToastView.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>

using namespace corvint;

namespace {

// The page background, resolved when drawn.
class Canvas : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), DS::canvas().resolve(this));
    }
};

class HeatStrip : public QWidget {
public:
    QSize sizeHint() const override { return {330, 22}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const bool dark = Theme::isDark(this);
        for (int i = 0; i <= 10; ++i) {
            const QRect cell(i * 30, 0, 28, 22);
            painter.fillRect(cell, Theme::card().resolve(this));
            painter.fillRect(cell, Theme::heat(i / 10.0, dark));
        }
    }
};

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(DS::caption());
    return label;
}

QWidget *gallery()
{
    auto *root = new Canvas;
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    column->addWidget(new NoticeBar(
        "Apps that open at login are missing because the desktop hasn't let Corvint read them. Turn it on, then "
        "refresh.",
        "Open Settings", "exclamationmark.triangle.fill", [] {}, [] {}, root));

    // A card with meters, icons and tags.
    auto *content = new QWidget;
    auto *grid = new QGridLayout(content);
    grid->setContentsMargins(14, 12, 14, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    int row = 0;
    for (double fraction : {0.0, 0.001, 0.35, 0.8, 1.0}) {
        grid->addWidget(caption(QStringLiteral("meter %1").arg(fraction), content), row, 0);
        grid->addWidget(new Meter(fraction, fraction > 0.7 ? DS::critical() : DS::good(), 4, 120, content), row, 1);
        ++row;
    }
    auto *icons = new QHBoxLayout;
    icons->setSpacing(8);
    icons->addWidget(new ProcessIcon(Icons::large(QStringLiteral(CORVINT_FIXTURES)), "gearshape", 18, content));
    for (const char *symbol : {"gearshape", "terminal", "cpu", "power", "magnifyingglass"})
        icons->addWidget(new ProcessIcon({}, symbol, 20, content));
    icons->addWidget(new ProcessIcon({}, "gearshape", 32, content));
    icons->addStretch();
    grid->addWidget(caption("icons", content), row, 0);
    grid->addLayout(icons, row++, 1);
    for (auto kind : {StatusTag::Kind::efficient, StatusTag::Kind::efficientPaused, StatusTag::Kind::suspended,
                      StatusTag::Kind::notResponding, StatusTag::Kind::quitting}) {
        grid->addWidget(caption("tag", content), row, 0);
        grid->addWidget(new StatusTag(kind, content), row++, 1);
    }
    auto *buttons = new QHBoxLayout;
    auto *hovered = new RowButton(
        "leaf", "Efficiency Mode", DynamicColor::secondaryLabel(), [] {}, content);
    buttons->addWidget(new RowButton(
        "leaf.fill", "Turn off Efficiency Mode", DS::good(), [] {}, content));
    buttons->addWidget(hovered);
    buttons->addWidget(new RowButton(
        "xmark.circle", "Quit", DynamicColor::secondaryLabel(), [] {}, content));
    buttons->addWidget(new RowButton(
        "xmark.octagon", "Force Quit", DS::critical(), [] {}, content));
    buttons->addStretch();
    grid->addWidget(caption("row buttons", content), row, 0);
    grid->addLayout(buttons, row++, 1);
    grid->addWidget(caption("heat", content), row, 0);
    grid->addWidget(new HeatStrip, row++, 1);
    column->addWidget(card(content, 10));
    QEnterEvent enter(QPointF(12, 12), QPointF(12, 12), QPointF(12, 12));
    QApplication::sendEvent(hovered, &enter);

    // Every symbol of the table, in the label colour.
    auto *symbols = new QWidget;
    auto *symbolGrid = new QGridLayout(symbols);
    symbolGrid->setContentsMargins(12, 10, 12, 10);
    symbolGrid->setHorizontalSpacing(10);
    symbolGrid->setVerticalSpacing(4);
    const QStringList names = Symbols::names();
    for (int i = 0; i < names.size(); ++i) {
        auto *cell = new QHBoxLayout;
        cell->setSpacing(6);
        cell->addWidget(new SymbolView(names[i], 13, QFont::Normal, DynamicColor::label(), symbols));
        auto *name = caption(names[i], symbols);
        cell->addWidget(name);
        cell->addStretch();
        symbolGrid->addLayout(cell, i / 4, i % 4);
    }
    column->addWidget(card(symbols, 10));

    Toast plain{QUuid::createUuid(), "checkmark.circle.fill",
                Toast::Tone::good,   "Spotlight will start on its own again.",
                std::nullopt,        {}};
    // Placed as the window's overlay places a toast: at its own size.
    auto addToast = [&](const Toast &toast) {
        auto *view = new ToastView(
            toast, [] {}, root);
        view->setFixedSize(view->sizeHint());
        column->addWidget(view, 0, Qt::AlignHCenter);
    };
    addToast(plain);
    Toast withAction{QUuid::createUuid(),
                     "leaf.fill",
                     Toast::Tone::good,
                     "Corvint runs in Efficiency Mode while it is in the background. <b>markup stays text</b>",
                     QStringLiteral("Undo"),
                     [] {}};
    addToast(withAction);
    Toast longText{QUuid::createUuid(),
                   "exclamationmark.triangle.fill",
                   Toast::Tone::secondary,
                   "Couldn't end the selected processes: the system refused to signal some of them, and asking for "
                   "an administrator password was cancelled, so nothing else was tried.",
                   QStringLiteral("Force Quit"),
                   [] {}};
    addToast(longText);

    auto *banner = new BannerView(root);
    banner->label()->setText("A banner with a short message.");
    column->addWidget(banner, 0, Qt::AlignLeft);
    return root;
}

void save(QWidget *widget, const QString &name)
{
    const QString folder = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    const int width = 720;
    const int height =
        std::max({widget->heightForWidth(width), widget->sizeHint().height(), widget->minimumSizeHint().height()});
    widget->resize(width, height);
    widget->show();
    QApplication::processEvents();
    const QImage image = widget->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name));
}

} // namespace

QImage menuImage()
{
    MenuBuilder builder;
    builder.item("End Task", "xmark.circle", QKeySequence(Qt::CTRL | Qt::Key_Backspace), true, false, [] {});
    builder.item("Efficiency Mode", "leaf", true, true, [] {});
    builder.item("Suspend", "pause.circle", false, false, [] {});
    builder.separator();
    MenuBuilder &priority = builder.submenu("Priority", QStringLiteral("dial.medium"));
    priority.item("Low", "", true, false, [] {});
    builder.item("Group by Type", "", true, true, [] {});
    std::unique_ptr<QMenu> menu(builder.build());
    menu->adjustSize();
    return menu->grab().toImage();
}

TEST(Screenshots, designSystemInLightAndDark)
{
    auto &appearance = Appearance::shared();
    const auto before = appearance.override();
    for (bool dark : {false, true}) {
        appearance.setOverride(dark);
        std::unique_ptr<QWidget> view(gallery());
        save(view.get(), dark ? QStringLiteral("design-system-dark.png") : QStringLiteral("design-system-light.png"));
        EXPECT_EQ(Theme::isDark(view.get()), dark);
        const QImage menu = menuImage();
        ASSERT_FALSE(menu.isNull());
        EXPECT_TRUE(
            menu.save(QStringLiteral(CORVINT_BINARY_DIR "/screenshots/menu-%1.png").arg(dark ? "dark" : "light")));
    }
    appearance.setOverride(before);
}
