/*
 * Builds the settings form and keeps its controls in step with the application model. The
 * constructor reads the login state, builds the widgets and then binds them, an order that matters
 * because binding dereferences what building made. User changes go to the model, and the model's
 * signals set the controls with their own signals blocked, so the two never chase each other. The
 * login state lives outside the model and is read again whenever the view is shown or a window
 * gains focus. Scroll requests come from the shared SettingsScroll and are carried out one
 * event-loop turn later.
 */
#include "ui/settings/SettingsView.h"

#include "model/AppModel.h"
#include "model/MenuBarStyle.h"
#include "model/PageTitles.h"
#include "model/UpdateSpeed.h"
#include "platform/PlatformWords.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/CardBackground.h"
#include "ui/kit/DS.h"
#include "ui/kit/Keys.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/UiFont.h"
#include "ui/settings/LoginRegistration.h"
#include "ui/settings/SettingsScroll.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace corvint {

namespace {

constexpr int kFormWidth = 560;
constexpr int kMinimumHeight = 420;
constexpr qreal kCardRadius = 10;

// One maker for all views, empty until setUpdateSection() is called. build() reads it once, so it
// has to be set before a view is constructed.
SettingsView::SectionMaker &updateSectionMaker()
{
    static SettingsView::SectionMaker maker;
    return maker;
}

// Plain text in the callout size, in a colour that follows the appearance.
class Callout : public QLabel {
public:
    Callout(const QString &text, DynamicColor color, QWidget *parent) : QLabel(text, parent), m_color(std::move(color))
    {
        setFont(uiFont(12));
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        recolor();
        connect(&Appearance::shared(), &Appearance::changed, this, &Callout::recolor);
    }

private:
    void recolor()
    {
        QPalette palette = this->palette();
        // Resolved against the application's palette, because this label's own palette already
        // carries the colour set by the previous call.
        palette.setColor(QPalette::WindowText, m_color.resolve(QGuiApplication::palette()));
        setPalette(palette);
    }

    DynamicColor m_color;
};

// The form's content, on the page background.
class Form : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), DS::canvas().resolve(this));
    }
};

// Title on the left, the picker on the right.
QWidget *pickerRow(const QString &title, QComboBox *picker, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(title, row);
    // The buddy link lets accessibility clients name the picker after this label.
    label->setBuddy(picker);
    line->addWidget(label);
    line->addStretch(1);
    // The pickers are created without a parent; from here on the row owns this one.
    picker->setParent(row);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    line->addWidget(picker);
    return row;
}

// Finds the item by the enum number stored as its data, not by position. A value with no item
// gives index -1, which leaves the picker without a selection. Signals are blocked until the
// function returns, so the handler that writes to the model does not run.
template <typename T> void select(QComboBox *picker, T value)
{
    const QSignalBlocker quiet(picker);
    picker->setCurrentIndex(picker->findData(static_cast<int>(value)));
}

// Sets the box without emitting toggled(), so showing a state is never taken for a click by the
// user.
void check(QCheckBox *toggle, bool on)
{
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(on);
}

} // namespace

SettingsView::SettingsView(AppModel &model, std::shared_ptr<LoginRegistration> login, QWidget *parent)
    : QWidget(parent), m_model(model), m_login(login ? std::move(login) : LoginRegistration::live())
{
    setMinimumHeight(kMinimumHeight);
    m_openAtLogin = m_login->isEnabled();
    build();
    bindModel();

    // The window is null when focus leaves the application. Gaining one is the moment to read the
    // login entry again, as it may have been changed elsewhere in the meantime.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        if (window)
            refreshLogin();
    });
    connect(&SettingsScroll::shared(), &SettingsScroll::targetChanged, this, &SettingsView::follow);
    // A request made before this view existed was announced without it, so the pending target is
    // picked up here.
    follow(SettingsScroll::shared().target());
}

SettingsView::~SettingsView() = default;

// Affects only views built afterwards; those already built keep the section they have.
void SettingsView::setUpdateSection(SectionMaker maker)
{
    updateSectionMaker() = std::move(maker);
}

// Null when the form has no section for the anchor, for instance when no update section was made.
QWidget *SettingsView::section(SettingsAnchor anchor) const
{
    const auto found = m_anchors.find(anchor);
    return found == m_anchors.end() ? nullptr : found->second.data();
}

void SettingsView::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The form follows the viewport's width up to its maximum and is then centred: in a viewport
    // 800 wide it takes 560, with 120 left on each side.
    m_scroll->setWidgetResizable(true);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Leaves the margins beside the form to this view's paintEvent(), which fills them with the
    // same canvas colour as the form.
    m_scroll->viewport()->setAutoFillBackground(false);
    // The window opens on its first control, which a screen reader names, rather than on the nameless area around
    // them; a control reached by Tab still scrolls into sight.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(m_scroll);

    // Has no parent yet; setWidget() at the end of build() hands it to the scroll area.
    m_form = new Form;
    m_form->setObjectName(QStringLiteral("settingsForm"));
    m_form->setMaximumWidth(kFormWidth);
    m_sections = new QVBoxLayout(m_form);
    m_sections->setContentsMargins(20, 16, 20, 20);
    m_sections->setSpacing(6);

    const QString window = QStringLiteral("Window");
    QVBoxLayout *rows = addSection(window);
    m_startPage = new QComboBox;
    m_startPage->setObjectName(QStringLiteral("startPage"));
    // Each item carries its enum number as data, which select() searches and the change handlers
    // read back, so the order of the items is free to change.
    for (Page page : sidebarPages)
        m_startPage->addItem(title(page), static_cast<int>(page));
    const QString startPage = QStringLiteral("Start page");
    rows->addWidget(pickerRow(startPage, m_startPage, m_form));
    addRow(window, startPage, m_startPage);
    m_alwaysOnTop = new QCheckBox(QStringLiteral("Always on top"), m_form);
    m_alwaysOnTop->setObjectName(QStringLiteral("alwaysOnTop"));
    rows->addWidget(m_alwaysOnTop);
    addRow(window, m_alwaysOnTop->text(), m_alwaysOnTop);

    const QString menuBar = PlatformWords::apply(QStringLiteral("Menu bar"));
    rows = addSection(menuBar);
    m_menuBar = new QCheckBox(PlatformWords::apply(QStringLiteral("Show Corvint in the menu bar")), m_form);
    m_menuBar->setObjectName(QStringLiteral("menuBarEnabled"));
    rows->addWidget(m_menuBar);
    addRow(menuBar, m_menuBar->text(), m_menuBar);
    m_menuBarStyle = new QComboBox;
    m_menuBarStyle->setObjectName(QStringLiteral("menuBarStyle"));
    for (MenuBarStyle style : allMenuBarStyles)
        m_menuBarStyle->addItem(title(style), static_cast<int>(style));
    const QString show = QStringLiteral("Show");
    rows->addWidget(pickerRow(show, m_menuBarStyle, m_form));
    addRow(menuBar, show, m_menuBarStyle);

    const QString live = QStringLiteral("Live figures");
    rows = addSection(live);
    m_speed = new QComboBox;
    m_speed->setObjectName(QStringLiteral("speed"));
    for (UpdateSpeed speed : allUpdateSpeeds)
        m_speed->addItem(title(speed), static_cast<int>(speed));
    const QString refresh = QStringLiteral("Refresh speed");
    rows->addWidget(pickerRow(refresh, m_speed, m_form));
    addRow(live, refresh, m_speed);
    auto *sampling = new Callout(PlatformWords::apply(QStringLiteral(
                                     "Per-process figures are collected only while the window or the menu bar panel "
                                     "is open. The rest of the time Corvint reads a few machine-wide counters, which "
                                     "uses very little power.")),
                                 DynamicColor::secondaryLabel(), m_form);
    rows->addWidget(sampling);
    addRow(live, sampling->text(), sampling);

    const QString keyboard = QStringLiteral("Keyboard");
    rows = addSection(keyboard);
    const QString shortcut = Keys::text(Keys::globalShortcut());
    m_hotkey = new QCheckBox(QStringLiteral("Open with %1").arg(shortcut), m_form);
    m_hotkey->setObjectName(QStringLiteral("hotkeyEnabled"));
    rows->addWidget(m_hotkey);
    addRow(keyboard, m_hotkey->text(), m_hotkey);
    // Built in any case and only shown or hidden later, as the model reports whether the shortcut
    // is taken.
    m_hotkeyWarning = new QWidget(m_form);
    m_hotkeyWarning->setObjectName(QStringLiteral("hotkeyTaken"));
    auto *warningLine = new QHBoxLayout(m_hotkeyWarning);
    warningLine->setContentsMargins(0, 0, 0, 0);
    warningLine->setSpacing(6);
    warningLine->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 12, QFont::Normal,
                                          DynamicColor::secondaryLabel(), m_hotkeyWarning),
                           0, Qt::AlignTop);
    auto *warningText = new Callout(QStringLiteral("Another app is using %1, so Corvint can't. Quit that app or change "
                                                   "its shortcut, then turn this off and on.")
                                        .arg(shortcut),
                                    DynamicColor::secondaryLabel(), m_hotkeyWarning);
    warningLine->addWidget(warningText, 1);
    rows->addWidget(m_hotkeyWarning);
    addRow(keyboard, warningText->text(), m_hotkeyWarning);

    const QString closing = QStringLiteral("When the window closes");
    rows = addSection(closing);
    m_keepRunning = new QCheckBox(QStringLiteral("Keep Corvint running"), m_form);
    m_keepRunning->setObjectName(QStringLiteral("keepRunningInBackground"));
    rows->addWidget(m_keepRunning);
    addRow(closing, m_keepRunning->text(), m_keepRunning);
    m_openAtLoginToggle = new QCheckBox(QStringLiteral("Open at login"), m_form);
    m_openAtLoginToggle->setObjectName(QStringLiteral("openAtLogin"));
    rows->addWidget(m_openAtLoginToggle);
    addRow(closing, m_openAtLoginToggle->text(), m_openAtLoginToggle);
    m_loginErrorLine = new Callout({}, DS::critical(), m_form);
    m_loginErrorLine->setObjectName(QStringLiteral("loginError"));
    rows->addWidget(m_loginErrorLine);
    // Recorded with an empty title, since the line has no text until a login change fails.
    addRow(closing, {}, m_loginErrorLine);
    auto *keeping =
        new Callout(PlatformWords::apply(QStringLiteral("Kept running, Corvint leaves the Dock and stays in "
                                                        "the menu bar and on %1. Opened at login, it's "
                                                        "there after a restart too.")
                                             .arg(shortcut)),
                    DynamicColor::secondaryLabel(), m_form);
    rows->addWidget(keeping);
    addRow(closing, keeping->text(), keeping);

    // Both an unset maker and one that returns null leave the form without this section. The
    // spacing and the anchor are added only for a real widget, so no gap is left behind and
    // scrollTo() finds nothing to scroll to.
    if (const SectionMaker &maker = updateSectionMaker()) {
        if (QWidget *updates = maker(m_form)) {
            m_sections->addSpacing(12);
            m_sections->addWidget(updates);
            m_anchors[SettingsAnchor::softwareUpdate] = updates;
        }
    }
    // Takes up any spare height, so the sections stay packed at the top of a tall window.
    m_sections->addStretch(1);
    m_scroll->setWidget(m_form);

    // Connected here rather than in bindModel() because this toggle drives m_login, not the model.
    connect(m_openAtLoginToggle, &QCheckBox::toggled, this, &SettingsView::setLoginFromUser);
    showLogin();
}

// Adds a heading and a card, and returns the layout inside the card for the caller to fill. The
// first section gets no gap above it.
QVBoxLayout *SettingsView::addSection(const QString &title)
{
    if (m_sections->count() > 0)
        m_sections->addSpacing(12);
    auto *heading = new QLabel(title, m_form);
    heading->setFont(uiFont(13, QFont::DemiBold));
    heading->setContentsMargins(4, 0, 0, 2);
    m_sections->addWidget(heading);
    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(14, 12, 14, 12);
    rows->setSpacing(10);
    m_sections->addWidget(card(content, kCardRadius));
    return rows;
}

void SettingsView::addRow(const QString &section, const QString &title, QWidget *widget)
{
    m_rows.push_back({section, title, widget});
}

// Works in three steps: load the current values, follow the model's changes, then pass the user's
// changes on. A new setting needs all three, and the first two have to go through select() or
// check() to stay quiet.
void SettingsView::bindModel()
{
    AppModel &model = m_model;
    select(m_startPage, model.startPage());
    check(m_alwaysOnTop, model.alwaysOnTop());
    check(m_menuBar, model.menuBarEnabled());
    select(m_menuBarStyle, model.menuBarStyle());
    // The style can be chosen only while the menu bar item is on; the menuBarEnabledChanged
    // handler below keeps this true after later changes.
    m_menuBarStyle->setEnabled(model.menuBarEnabled());
    select(m_speed, model.speed());
    check(m_hotkey, model.hotkeyEnabled());
    m_hotkeyWarning->setVisible(model.hotkeyTaken());
    check(m_keepRunning, model.keepRunningInBackground());

    // The model's announcements set the controls quietly: its setters re-run their effects even for an equal value,
    // so a control that answered by writing back would restart sampling or re-register the shortcut.
    connect(&model, &AppModel::startPageChanged, this, [this](Page page) { select(m_startPage, page); });
    connect(&model, &AppModel::alwaysOnTopChanged, this, [this](bool on) { check(m_alwaysOnTop, on); });
    connect(&model, &AppModel::menuBarEnabledChanged, this, [this](bool on) {
        check(m_menuBar, on);
        m_menuBarStyle->setEnabled(on);
    });
    connect(&model, &AppModel::menuBarStyleChanged, this,
            [this](MenuBarStyle style) { select(m_menuBarStyle, style); });
    connect(&model, &AppModel::speedChanged, this, [this](UpdateSpeed speed) { select(m_speed, speed); });
    connect(&model, &AppModel::hotkeyEnabledChanged, this, [this](bool on) { check(m_hotkey, on); });
    connect(&model, &AppModel::hotkeyTakenChanged, this, [this](bool taken) { m_hotkeyWarning->setVisible(taken); });
    connect(&model, &AppModel::keepRunningInBackgroundChanged, this, [this](bool on) { check(m_keepRunning, on); });

    connect(m_startPage, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means no selection. Its data would convert to 0 and be stored as if the user
        // had picked the value numbered 0.
        if (index >= 0)
            m_model.setStartPage(static_cast<Page>(m_startPage->itemData(index).toInt()));
    });
    connect(m_alwaysOnTop, &QCheckBox::toggled, this, [this](bool on) { m_model.setAlwaysOnTop(on); });
    connect(m_menuBar, &QCheckBox::toggled, this, [this](bool on) { m_model.setMenuBarEnabled(on); });
    connect(m_menuBarStyle, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_model.setMenuBarStyle(static_cast<MenuBarStyle>(m_menuBarStyle->itemData(index).toInt()));
    });
    connect(m_speed, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_model.setSpeed(static_cast<UpdateSpeed>(m_speed->itemData(index).toInt()));
    });
    connect(m_hotkey, &QCheckBox::toggled, this, [this](bool on) { m_model.setHotkeyEnabled(on); });
    connect(m_keepRunning, &QCheckBox::toggled, this, [this](bool on) { m_model.setKeepRunningInBackground(on); });
}

// Reads the state back instead of trusting the request. If registering is refused, m_loginError
// holds the reason, isEnabled() still says false and showLogin() unticks the box the user just
// ticked. A later success returns no reason, which clears the message.
void SettingsView::setLoginFromUser(bool on)
{
    m_loginError = on ? m_login->registerApp() : m_login->unregisterApp();
    m_openAtLogin = m_login->isEnabled();
    showLogin();
}

// Leaves m_loginError alone, so a reason shown to the user survives a change of window and goes
// only with the next successful toggle.
void SettingsView::refreshLogin()
{
    m_openAtLogin = m_login->isEnabled();
    showLogin();
}

void SettingsView::showLogin()
{
    // Has to be quiet: an ordinary setChecked() that changed the box would call setLoginFromUser()
    // again and register or unregister on its own.
    check(m_openAtLoginToggle, m_openAtLogin);
    m_loginErrorLine->setText(m_loginError.value_or(QString()));
    m_loginErrorLine->setVisible(m_loginError.has_value());
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Catches changes made to the login entry while the view was hidden.
    refreshLogin();
}

void SettingsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), DS::canvas().resolve(this));
}

void SettingsView::follow(std::optional<SettingsAnchor> target)
{
    // Clearing the target is announced as well; returning here ends the cycle that the timer below
    // would otherwise restart.
    if (!target)
        return;
    // Not inside the announcement: every form hears it before any of them clears it.
    QTimer::singleShot(0, this, [this, anchor = *target] {
        // Uses the captured anchor, not the shared target: with two forms open, the first timer
        // clears the target and the second form still scrolls. The timer is bound to this view, so
        // it is dropped if the view is destroyed first.
        scrollTo(anchor);
        // Cleared even when this form has no such section, so the request does not linger for a
        // form opened later.
        SettingsScroll::shared().setTarget(std::nullopt);
    });
}

void SettingsView::scrollTo(SettingsAnchor anchor)
{
    QWidget *target = section(anchor);
    if (!target)
        return;
    // A form made in the same turn may not be laid out yet, nor its scroll range set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The section's offset within the form equals the scroll value that puts it at the top. It is
    // limited to the bar's range: a section at 900 with a maximum of 600 scrolls to 600, the end
    // of the form.
    const int top = qBound(bar->minimum(), target->mapTo(m_form, QPoint(0, 0)).y(), bar->maximum());
    // An animation still running would go on writing its own values to the bar and fight the new
    // scroll.
    if (m_scrolling)
        m_scrolling->stop();
    // With nothing on screen to animate, the bar jumps straight to its place.
    if (!isVisible()) {
        bar->setValue(top);
        return;
    }
    auto *animation = new QPropertyAnimation(bar, "value", this);
    animation->setEasingCurve(DS::spring().curve());
    animation->setDuration(DS::spring().durationMs());
    // Starts from where the bar is now, so a scroll that interrupts another carries on without a
    // jump.
    animation->setStartValue(bar->value());
    animation->setEndValue(top);
    m_scrolling = animation;
    // The animation deletes itself when it finishes and also when a later request stops it early.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace corvint
