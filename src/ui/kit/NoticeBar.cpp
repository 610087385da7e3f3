/*
 * Lays out a notice strip with a line under it and turns clicks on its buttons into the two
 * callbacks given at construction. The main button only runs its action and leaves the bar as it
 * is. The other one starts a fade and runs its callback while the bar is still visible; the end of
 * the fade hides the bar.
 */
#include "ui/kit/NoticeBar.h"

#include "ui/kit/DynamicColor.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/UiFont.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvint {

namespace {

constexpr int kFadeMs = 200;

} // namespace

NoticeBar::NoticeBar(const QString &text, const QString &button, const QString &symbol, std::function<void()> dismiss,
                     std::function<void()> action, QWidget *parent)
    : QWidget(parent), m_action(std::move(action)), m_dismiss(std::move(dismiss))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);

    auto *image = new SymbolView(symbol, 13, QFont::Normal, DynamicColor::secondaryLabel(), this);
    m_label = new QLabel(text, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFont(uiFont(12.5));
    // The text gives way before the buttons do.
    QSizePolicy labelPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The wrapped text needs more height as it gets narrower; without this flag layouts would not
    // ask the label for the height that goes with its width.
    labelPolicy.setHeightForWidth(true);
    m_label->setSizePolicy(labelPolicy);
    row->addWidget(image, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);

    // Without a dismiss callback there is no way to put the notice off, so the button is left out
    // and m_buttons holds the main button alone.
    if (m_dismiss) {
        auto *notNow = new QPushButton(QStringLiteral("Not Now"), this);
        notNow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(notNow, &QPushButton::clicked, this, &NoticeBar::dismissed);
        row->addWidget(notNow, 0, Qt::AlignVCenter);
        m_buttons.push_back(notNow);
    }
    auto *main = new QPushButton(button, this);
    main->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    main->setDefault(false);
    connect(main, &QPushButton::clicked, this, &NoticeBar::pressed);
    row->addWidget(main, 0, Qt::AlignVCenter);
    m_buttons.push_back(main);

    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    column->addLayout(row);
    column->addWidget(separator);
}

void NoticeBar::pressed()
{
    if (m_action)
        m_action();
}

void NoticeBar::dismissed()
{
    // The pointer is set from the first click until the finished animation is deleted, when
    // QPointer clears itself. A second click during the fade therefore neither restarts it nor
    // calls m_dismiss again.
    if (m_fade)
        return;
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1);
    setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", this);
    m_fade = fade;
    fade->setDuration(kFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // Hiding comes first, since removing the effect makes the bar opaque again, ready for a later
    // show. Removing it also deletes it. The animation is still emitting its signal here, so its
    // own deletion has to wait for the event loop.
    connect(fade, &QPropertyAnimation::finished, this, [this, fade] {
        hide();
        setGraphicsEffect(nullptr);
        fade->deleteLater();
    });
    fade->start();
    if (m_dismiss)
        m_dismiss();
}

void NoticeBar::paintEvent(QPaintEvent *)
{
    // A plain QWidget subclass gets no background of its own, so the base colour is filled in
    // here, beneath the child widgets.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
}

} // namespace corvint
