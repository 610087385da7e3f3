/*
 * Builds the scrolling Startup Apps page: a summary card, a permission card, an access note, three
 * sections of startup groups, a loading line and a message, stacked in one column. Model signals
 * and the search text lead to evaluate(), which makes a fresh StartupPageModel from the items, the
 * query and inputs(), stores it in m_state and pushes it into the widgets. The clean-up and
 * permission buttons read m_state when clicked, so they act on the latest evaluation. Parts that
 * come and go get a FoldAnimation while the page is built, and evaluate() looks it up again, so
 * the folds must exist before the constructor's closing reevaluate(). Ticks skip all this and
 * refresh the usage figures alone.
 */
#include "ui/declarative/startup/StartupView.h"

#include "model/AppModel.h"
#include "platform/PlatformWords.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "ui/declarative/QueryBox.h"
#include "ui/declarative/startup/StartupSection.h"
#include "ui/kit/CanvasView.h"
#include "ui/kit/CardBackground.h"
#include "ui/kit/DS.h"
#include "ui/kit/FoldAnimation.h"
#include "ui/kit/Icons.h"
#include "ui/kit/NumericText.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/ToneLabel.h"
#include "ui/kit/UiFont.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvint {

namespace {

// The summary's badge: the accent, faint, in a circle behind the power symbol.
class Badge : public QWidget {
public:
    explicit Badge(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(44, 44);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SymbolView(QStringLiteral("power"), 18, QFont::DemiBold, DynamicColor::accent(), this), 0,
                          Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Resolved at paint time against this widget rather than stored, so a later paint picks up
        // a changed appearance.
        QColor fill = DynamicColor::accent().resolve(this);
        fill.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()));
    }
};

// Keeps the items' order and repeats, so comparing two results also notices a reorder: {a, b} and
// {b, a} differ. A change to an item's other fields goes unnoticed.
std::vector<QString> idsOf(const std::vector<StartupItem> &items)
{
    std::vector<QString> ids;
    ids.reserve(items.size());
    for (const StartupItem &item : items)
        ids.push_back(item.id);
    return ids;
}

// The text may be empty: evaluate() fills in the clean-up button's label later, while the
// read-again button stays icon only and relies on its tooltip and accessible name.
QPushButton *largeButton(const QString &text, const QString &symbol, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setIcon(Icons::symbolIcon(symbol));
    button->setIconSize(QSize(16, 16));
    button->setMinimumHeight(32);
    button->setFont(uiFont(13));
    return button;
}

// The row form the permission card and the access note share: a symbol, a title over a message, then buttons.
struct Notice {
    // The outermost widget, the one to put in a layout and to fold; the other members sit inside
    // it.
    QWidget *card = nullptr;
    SymbolView *symbol = nullptr;
    ToneLabel *title = nullptr;
    ToneLabel *message = nullptr;
    // Ends after the stretching text column, so buttons a caller appends land at the trailing
    // edge.
    QHBoxLayout *row = nullptr;
};

Notice makeNotice(qreal symbolSize)
{
    Notice notice;
    auto *content = new QWidget;
    notice.row = new QHBoxLayout(content);
    notice.row->setContentsMargins(14, 14, 14, 14);
    notice.row->setSpacing(12);
    notice.symbol = new SymbolView(QString(), symbolSize, QFont::Normal, DynamicColor::secondaryLabel(), content);
    // A fixed width lines up the titles of both notices, though their symbols are made at
    // different sizes, 18 and 17.
    notice.symbol->setFixedWidth(28);
    notice.row->addWidget(notice.symbol, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Parented to content, which callers reach through title->parentWidget() to give their buttons
    // the same parent.
    notice.title = new ToneLabel(QString(), uiFont(13, QFont::DemiBold), DynamicColor::label(), content);
    notice.message = new ToneLabel(QString(), uiFont(12), DynamicColor::secondaryLabel(), content);
    notice.message->setWordWrap(true);
    texts->addWidget(notice.title);
    texts->addWidget(notice.message);
    notice.row->addLayout(texts, 1);
    notice.card = card(content, 12);
    return notice;
}

} // namespace

// The sections keep a reference to m_openers, not a copy, so it has to be filled before they are
// made.
StartupView::StartupView(AppModel &model, QueryBox &query, QWidget *parent)
    : QScrollArea(parent), m_model(model), m_query(query), m_openers(StartupOpeners::system())
{
    // Lets the content follow the viewport's width, so the word-wrapped labels break to fit;
    // without it the content would keep a size of its own.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *content = new CanvasView;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    column->addWidget(makeSummary());
    column->addWidget(makePermission());
    column->addWidget(makeAccessNote());
    m_login = new StartupSection(QStringLiteral("When you log in"),
                                 QStringLiteral("Apps that open, and the helpers they start in the background."), model,
                                 false, m_openers, content);
    m_leftovers =
        new StartupSection(QStringLiteral("Leftovers from deleted apps"),
                           PlatformWords::apply(QStringLiteral(
                               "These try to start programs that are no longer on your Mac. They're safe to remove.")),
                           model, true, m_openers, content);
    m_everyone = new StartupSection(PlatformWords::apply(QStringLiteral("For everyone on this Mac")),
                                    QStringLiteral("Changing these asks for an administrator password."), model, false,
                                    m_openers, content);
    for (StartupSection *section : {m_login, m_leftovers, m_everyone}) {
        column->addWidget(section);
        section->setScrollArea(this);
    }

    m_loadingLine = new QWidget(content);
    auto *loading = new QHBoxLayout(m_loadingLine);
    loading->setContentsMargins(40, 40, 40, 40);
    loading->setSpacing(8);
    loading->addStretch(1);
    loading->addWidget(new Spinner(Spinner::Size::small, m_loadingLine), 0, Qt::AlignVCenter);
    loading->addWidget(new ToneLabel(QStringLiteral("Reading what starts when you log in\u2026"), uiFont(13),
                                     DynamicColor::secondaryLabel(), m_loadingLine),
                       0, Qt::AlignVCenter);
    loading->addStretch(1);
    column->addWidget(m_loadingLine);

    m_message = new ToneLabel(QString(), uiFont(13), DynamicColor::secondaryLabel(), content);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    // Takes up spare height, so a short page keeps its cards at the top instead of spreading them
    // out.
    column->addStretch(1);
    // Puts content under the viewport, which StartupSection::inView() checks for. Until then a
    // section treats everything as in view, so groups set before this line would have all their
    // rows made at once.
    setWidget(content);

    for (QWidget *part :
         {m_permission, m_accessNote, static_cast<QWidget *>(m_login), static_cast<QWidget *>(m_leftovers),
          static_cast<QWidget *>(m_everyone), m_loadingLine, static_cast<QWidget *>(m_message)})
        new FoldAnimation(part);
    for (StartupSection *section : {m_login, m_leftovers, m_everyone}) {
        // A section folded away lets go of the rows it kept while it went.
        connect(FoldAnimation::of(section), &FoldAnimation::finished, section, [this, section] {
            // The isShown() check keeps the rows of a section that is staying or has come back.
            if (!FoldAnimation::of(section)->isShown() && !section->rows().empty()) {
                // Emptying the list moves the rows to the section's hidden ones, and
                // dropHiddenRows() then deletes them, so the order of these two calls matters.
                section->setBundles({});
                section->dropHiddenRows();
            }
        });
    }

    connect(&model, &AppModel::startupItemsChanged, this, [this] {
        std::vector<QString> ids = idsOf(m_model.startupItems());
        const bool moved = ids != m_ids;
        m_ids = std::move(ids);
        // Rows fold only when items came, went or changed order on a visible page; a reading with
        // the same ids updates them in place.
        evaluate(moved && isVisible());
        // Runs after evaluate(), so rows that are wanted again have been taken back from the
        // hidden ones, and rows that were just hidden are dropped too.
        for (StartupSection *section : {m_login, m_leftovers, m_everyone})
            section->dropHiddenRows();
    });
    connect(&model, &AppModel::startupLoadingChanged, this, &StartupView::reevaluate);
    connect(&model, &AppModel::startupBusyChanged, this, &StartupView::reevaluate);
    connect(&model, &AppModel::loginItemsDeniedChanged, this, &StartupView::reevaluate);
    connect(&model, &AppModel::startupFullyReadableChanged, this, &StartupView::reevaluate);
    // Unanimated, so rows that a search filters out go straight to the section's hidden rows,
    // where a later keystroke can find them. Folded out, they would be deleted at the end.
    connect(&query, &QueryBox::textChanged, this, &StartupView::reevaluate);
    connect(&model, &AppModel::ticks, this, [this] {
        if (isVisible())
            refreshUsage();
    });
    // Seeded here so that a first change signal with the same ids doesn't count as a move and
    // animate.
    m_ids = idsOf(model.startupItems());
    reevaluate();
}

StartupView::~StartupView() = default;

QWidget *StartupView::makeSummary()
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(18);
    row->addWidget(new Badge(content), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_headline = new NumericText(QString(), uiFont(17, QFont::DemiBold), DynamicColor::label(), content);
    m_runningLine = new ToneLabel(QString(), uiFont(12.5), DynamicColor::secondaryLabel(), content);
    m_runningLine->setWordWrap(true);
    texts->addWidget(m_headline);
    texts->addWidget(m_runningLine);
    row->addLayout(texts, 1);

    m_cleanUp = largeButton(QString(), QStringLiteral("sparkles"), content);
    connect(m_cleanUp, &QAbstractButton::clicked, this, [this] {
        // The button can still be folding out after the last leftover is gone, so a click may find
        // nothing to remove.
        if (!m_state.cleanUpItems.empty())
            m_model.removeStartup(m_state.cleanUpItems, m_state.cleanUpTitle);
    });
    row->addWidget(m_cleanUp, 0, Qt::AlignVCenter);
    // Comes and goes with the leftovers, like the rest of the page's content.
    m_cleanUp->hide();
    new FoldAnimation(m_cleanUp);
    m_readAgain = largeButton(QString(), QStringLiteral("arrow.clockwise"), content);
    m_readAgain->setToolTip(QStringLiteral("Read again"));
    m_readAgain->setAccessibleName(QStringLiteral("Read again"));
    connect(m_readAgain, &QAbstractButton::clicked, this,
            [this] { m_model.loadStartup(AppModel::Reload::evenIfRecent, {}); });
    row->addWidget(m_readAgain, 0, Qt::AlignVCenter);
    return card(content, 12);
}

QWidget *StartupView::makePermission()
{
    Notice notice = makeNotice(18);
    m_permission = notice.card;
    m_permissionSymbol = notice.symbol;
    m_permissionTitle = notice.title;
    m_permissionMessage = notice.message;
    m_permissionButton = new QPushButton(notice.title->parentWidget());
    notice.row->addWidget(m_permissionButton, 0, Qt::AlignVCenter);
    // One button with two jobs, chosen at click time: under denied it opens the automation
    // settings, if there is an opener for them, and otherwise it records the user's consent and
    // loads the items again.
    connect(m_permissionButton, &QAbstractButton::clicked, this, [this] {
        if (m_state.permission == StartupPageModel::Permission::denied) {
            if (m_openers.automationSettings)
                m_openers.automationSettings();
            return;
        }
        // Stored before reevaluate(), because inputs() reads the setting back; the card then
        // follows the new answer without waiting for the load.
        m_model.defaults().set(SettingsKeys::loginItemsAllowed, true);
        reevaluate();
        m_model.loadStartup(AppModel::Reload::evenIfRecent, {});
    });
    return m_permission;
}

// The wording is fixed here; evaluate() just shows or hides the note.
QWidget *StartupView::makeAccessNote()
{
    Notice notice = makeNotice(17);
    m_accessNote = notice.card;
    notice.symbol->setSymbol(QStringLiteral("eye.trianglebadge.exclamationmark"));
    notice.title->setText(QStringLiteral("Some switches may be out of date"));
    notice.message->setText(PlatformWords::apply(
        QStringLiteral("Items you turned off in System Settings > Login Items can still show as on here. Give Corvint "
                       "Full Disk Access to read them exactly.")));
    QWidget *host = notice.title->parentWidget();
    m_notNow = new QPushButton(QStringLiteral("Not Now"), host);
    m_openSettings = new QPushButton(QStringLiteral("Open Settings"), host);
    notice.row->addWidget(m_notNow, 0, Qt::AlignVCenter);
    notice.row->addWidget(m_openSettings, 0, Qt::AlignVCenter);
    connect(m_notNow, &QAbstractButton::clicked, this, [this] {
        m_model.defaults().set(SettingsKeys::hideStartupAccessNote, true);
        // Saving the setting isn't among the signals the page listens to, so the note has to be
        // folded away from here.
        evaluate(true);
    });
    connect(m_openSettings, &QAbstractButton::clicked, this, [this] {
        if (m_openers.fullDiskAccessSettings)
            m_openers.fullDiskAccessSettings();
    });
    return m_accessNote;
}

bool StartupView::hideAccessNote() const
{
    // With no stored answer this is false, so the note isn't held back until Not Now is pressed.
    return m_model.defaults().strictBool(SettingsKeys::hideStartupAccessNote).value_or(false);
}

StartupPageModel::Inputs StartupView::inputs() const
{
    StartupPageModel::Inputs in;
    in.loginItemsAllowed = m_model.defaults().boolValue(SettingsKeys::loginItemsAllowed);
    in.fullyReadable = m_model.startupFullyReadable();
    in.loginItemsDenied = m_model.loginItemsDenied();
    in.hideAccessNote = hideAccessNote();
    in.loading = m_model.startupLoading();
    // A load time still at distantPast counts as nothing loaded yet.
    in.loaded = m_model.startupLoadTime() != distantPast;
    in.capabilities = m_model.startupCapabilities();
    return in;
}

void StartupView::reevaluate()
{
    evaluate(false);
}

// Rebuilds the whole state and sets every part again, so callers needn't say what changed, just
// whether the change should be animated.
void StartupView::evaluate(bool animated)
{
    m_state = StartupPageModel::make(m_model.startupItems(), m_query.text(), inputs());
    const StartupPageModel &s = m_state;

    m_headline->roll(s.headline);
    m_runningLine->setText(s.runningLine);
    m_cleanUp->setText(s.cleanUpLabel);
    FoldAnimation::of(m_cleanUp)->setShown(!s.cleanUpItems.empty(), animated);
    // A finished load brings startupLoadingChanged, which runs this again and turns the button
    // back on.
    m_readAgain->setEnabled(!m_model.startupLoading());

    FoldAnimation::of(m_permission)->setShown(s.permission != StartupPageModel::Permission::none, animated);
    // The click handler in makePermission() branches on the same value, so wording and action have
    // to change together.
    if (s.permission == StartupPageModel::Permission::denied) {
        m_permissionSymbol->setSymbol(QStringLiteral("lock.fill"));
        m_permissionTitle->setText(QStringLiteral("Apps that open at login are hidden"));
        m_permissionMessage->setText(
            PlatformWords::apply(QStringLiteral("macOS hasn't let Corvint read them. Turn on System Events for Corvint "
                                                "in Privacy & Security > Automation.")));
        m_permissionButton->setText(QStringLiteral("Open Automation Settings"));
        m_permissionButton->setDefault(false);
    } else {
        // Also runs for Permission::none, when the fold above has already been told to hide the
        // card.
        m_permissionSymbol->setSymbol(QStringLiteral("person.crop.circle.badge.questionmark"));
        m_permissionTitle->setText(QStringLiteral("See the apps that open when you log in"));
        m_permissionMessage->setText(PlatformWords::apply(
            QStringLiteral("macOS asks once whether Corvint may read them through System Events.")));
        m_permissionButton->setText(QStringLiteral("Show Them"));
        m_permissionButton->setDefault(true);
    }
    FoldAnimation::of(m_accessNote)->setShown(s.accessNote, animated);

    placeSection(m_login, s.login, animated);
    placeSection(m_leftovers, s.leftovers, animated);
    placeSection(m_everyone, s.everyone, animated);
    // Comes after placing, so rows made a moment ago are covered too. This is also how
    // startupBusyChanged reaches the rows.
    for (StartupSection *section : {m_login, m_leftovers, m_everyone})
        section->refresh();

    FoldAnimation::of(m_loadingLine)->setShown(s.footer == StartupPageModel::Footer::loading, animated);
    const bool message =
        s.footer == StartupPageModel::Footer::noMatch || s.footer == StartupPageModel::Footer::nothingStarts;
    // Without a message the old text is left alone, so a message folding out keeps its words until
    // it is gone.
    if (message) {
        const int inset = s.footer == StartupPageModel::Footer::noMatch ? 30 : 40;
        m_message->setContentsMargins(inset, inset, inset, inset);
        m_message->setText(s.footerText);
    }
    FoldAnimation::of(m_message)->setShown(message, animated);
}

// Keeps the section's fold and its rows' folds from working against each other. Say a resting
// section of three rows gets no groups: animated, its rows stay while it folds away, and the
// finished handler in the constructor empties it; unanimated, as after a keystroke, the rows are
// hidden at once and kept for reuse.
void StartupView::placeSection(StartupSection *section, const std::vector<StartupGroup> &groups, bool animated)
{
    FoldAnimation *fold = FoldAnimation::of(section);
    // Shown and at rest, neither folding in nor folding out.
    const bool standing = fold->isShown() && !fold->isRunning();
    if (!groups.empty()) {
        // Rows come and go inside a section that stays; one that comes in brings its rows with it.
        section->setBundles(groups, animated && standing);
    } else if (!(animated && standing) && !(fold->isRunning() && !fold->isShown())) {
        // Reached when the section won't fold away with its rows: the change isn't animated, or
        // the section is hidden or still folding in. One already folding out is left alone unless
        // it has groups again.
        section->setBundles(groups);
    }
    // Else the section folds away with the rows it had; it lets go of them once gone.
    fold->setShown(!groups.empty(), animated);
}

void StartupView::refreshUsage()
{
    // Goes to rows already made, so the cost of a tick follows how far the user has scrolled
    // rather than the length of the lists.
    for (StartupSection *section : {m_login, m_leftovers, m_everyone})
        section->refreshUsage();
}

} // namespace corvint
