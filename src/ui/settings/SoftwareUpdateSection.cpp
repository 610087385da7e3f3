/*
 * Builds the software-update card and keeps it in step with the updates model. The constructor
 * makes the controls once, sends the user's clicks to the model and ends with a first refresh;
 * from then on, the model's changed signal runs refresh again. Apart from the toggle's own check
 * mark, a click alters no control directly: what is shown is read back from the model. The model
 * is held by a weak pointer, so the section can outlive it and its controls then do nothing.
 */
#include "ui/settings/SoftwareUpdateSection.h"

#include "core/Product.h"
#include "model/UpdatesModel.h"
#include "ui/kit/CardBackground.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/ToneKeeper.h"
#include "ui/kit/UiFont.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvint {

namespace {

constexpr qreal kCardRadius = 10;

// Filled with the accent colour: the one prominent action of the section.
void paintProminent(QPushButton *button)
{
    ToneKeeper::keep(button, QPalette::Button, DynamicColor::accent());
    // The text colour is looked up in the palette passed in rather than fixed here, and the first
    // argument makes no difference to it.
    ToneKeeper::keep(button, QPalette::ButtonText, DynamicColor([](bool, const QPalette &palette) {
                         return palette.color(QPalette::HighlightedText);
                     }));
}

} // namespace

SoftwareUpdateSection::SoftwareUpdateSection(UpdatesModel &updates, const std::optional<QString> &version,
                                             const std::optional<QString> &build, QWidget *parent)
    : QWidget(parent), m_updates(&updates)
{
    setObjectName(QStringLiteral("softwareUpdate"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    auto *heading = new QLabel(QStringLiteral("Software update"), this);
    heading->setFont(uiFont(13, QFont::DemiBold));
    heading->setContentsMargins(4, 0, 0, 2);
    outer->addWidget(heading);

    // Made without a parent: the finished block is handed to card() at the end, and the card goes
    // into the outer layout.
    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(14, 12, 14, 12);
    rows->setSpacing(10);

    auto *toggleBlock = new QVBoxLayout;
    toggleBlock->setSpacing(2);
    m_toggle = new QCheckBox(UpdatesModel::toggleTitle(), content);
    m_toggle->setObjectName(QStringLiteral("updatesAutomatic"));
    toggleBlock->addWidget(m_toggle);
    m_line = new QLabel(content);
    m_line->setObjectName(QStringLiteral("updatesLine"));
    // Texts from the feed reach this line: never read as markup.
    m_line->setTextFormat(Qt::PlainText);
    m_line->setWordWrap(true);
    m_line->setFont(uiFont(12));
    // Under the toggle's text, past its box.
    m_line->setContentsMargins(m_toggle->sizeHint().height() + 2, 0, 0, 0);
    toggleBlock->addWidget(m_line);
    rows->addLayout(toggleBlock);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // Set once and left alone by refresh, because the running version cannot change while the form
    // is open.
    m_version = new QLabel(Product::name() + u' ' + versionText(version, build), content);
    m_version->setObjectName(QStringLiteral("updatesVersion"));
    m_version->setTextFormat(Qt::PlainText);
    row->addWidget(m_version);
    // Takes up the spare width, so the version stays at one end and the spinner and buttons sit
    // together at the other.
    row->addStretch(1);
    m_spinner = new Spinner(Spinner::Size::small, content);
    m_spinner->setObjectName(QStringLiteral("updatesSpinner"));
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    // Has no text yet; refresh writes it together with the visibility.
    m_install = new QPushButton(content);
    m_install->setObjectName(QStringLiteral("installUpdate"));
    m_install->setDefault(true);
    paintProminent(m_install);
    row->addWidget(m_install, 0, Qt::AlignVCenter);
    m_check = new QPushButton(QStringLiteral("Check now"), content);
    m_check->setObjectName(QStringLiteral("checkNow"));
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    rows->addLayout(row);
    outer->addWidget(card(content, kCardRadius));

    // toggled fires for changes made by code as well as by the user, which is why refresh has to
    // silence the toggle before setting it.
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) {
        if (m_updates)
            m_updates->setAutomatic(on);
    });
    connect(m_install, &QPushButton::clicked, this, [this] {
        if (m_updates)
            m_updates->install();
    });
    connect(m_check, &QPushButton::clicked, this, [this] {
        if (m_updates)
            m_updates->checkNow();
    });
    connect(&updates, &UpdatesModel::changed, this, &SoftwareUpdateSection::refresh);
    ToneKeeper::keep(m_line, QPalette::WindowText, DynamicColor::secondaryLabel());
    // The status line, the install button's text and the visibility of the controls come only from
    // refresh, so they would be wrong until the model's first change without this call.
    refresh();
}

// Each absent part gets its own fallback: version "1.2" without a build reads "1.2 (0)". Both go
// to one arg call, so a "%2" inside the version text is not taken for a placeholder.
QString SoftwareUpdateSection::versionText(const std::optional<QString> &version, const std::optional<QString> &build)
{
    return QStringLiteral("%1 (%2)").arg(version.value_or(QStringLiteral("1.0")), build.value_or(QStringLiteral("0")));
}

// Reads the whole state again whatever has changed. Once the model is gone, the controls keep what
// they last showed.
void SoftwareUpdateSection::refresh()
{
    if (!m_updates)
        return;
    {
        // Without this, setChecked would emit toggled and write the model's own value back to it
        // through setAutomatic. The braces end the silence right after the one call.
        const QSignalBlocker quiet(m_toggle);
        m_toggle->setChecked(m_updates->automatic());
    }
    // A copy whose updates come from the package manager has no check to switch on or start.
    m_toggle->setEnabled(m_updates->ownUpdates());
    m_check->setVisible(m_updates->ownUpdates());
    m_line->setText(m_updates->line());
    const bool checking = m_updates->isChecking();
    m_spinner->setVisible(checking);
    // With "2.1" ready the button reads "Install version 2.1"; with none the text has no number,
    // but the button is hidden.
    const std::optional<QString> ready = m_updates->readyVersion();
    m_install->setVisible(ready.has_value());
    m_install->setText(QStringLiteral("Install version %1").arg(ready.value_or(QString())));
    // Greyed out during a check, so a second one can't be started from here.
    m_check->setEnabled(!checking);
}

} // namespace corvint
