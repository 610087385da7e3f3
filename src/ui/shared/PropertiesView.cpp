/*
 * Gathers what is known of one process into labelled rows and an icon, and lays them out with
 * buttons to reveal and search for it. Every outside lookup goes through the Environment record,
 * apart from icons, friendly names and display titles. Both the rows and the icon first ask
 * bundle() which app the program belongs to. The constructor takes all values once from the sample
 * it is given; afterwards only the colours are refreshed, when the palette changes.
 */
#include "ui/shared/PropertiesView.h"

#include "core/CodeSigning.h"
#include "core/DisplayNames.h"
#include "core/Format.h"
#include "core/FriendlyNames.h"
#include "core/OutsideText.h"
#include "core/ProcessDetails.h"
#include "platform/DesktopEntries.h"
#include "platform/PlatformWords.h"
#include "platform/PropertyList.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/Icons.h"
#include "ui/kit/UiFont.h"
#include "ui/shared/ProcessTexts.h"

#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace corvint {

namespace {

constexpr int kWidth = 520;
constexpr int kPadding = 20;
constexpr int kMaxValueLines = 4;

std::optional<QString> stringIn(const QVariantMap &map, const char *key)
{
    // A missing key gives an invalid value, which fails the type test like a number or a list
    // does. Without the test, toString() would turn a number into text.
    const QVariant value = map.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Outside text (names, paths, arguments) may look like markup: every label shows it as it is.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// Each argument isolated from its neighbours, so one can't reorder the others.
QString argumentsText(const QStringList &arguments)
{
    QString text;
    // Starts at 1 because the first argument is by convention the program's own name, not
    // something passed to it.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (i > 1)
            text += QLatin1Char(' ');
        text += OutsideText::isolated(arguments[i]);
        // Stops as soon as the limit is passed, so a huge argument list is not joined in full only
        // to be cut.
        if (text.size() > PropertiesView::maxArgumentsLength)
            break;
    }
    if (text.size() > PropertiesView::maxArgumentsLength) {
        qsizetype cut = PropertiesView::maxArgumentsLength;
        // A character outside the basic plane takes two UTF-16 units. If the cut fell between
        // them, half a character would be left, so it moves back by one.
        if (text[cut - 1].isHighSurrogate())
            --cut;
        text.truncate(cut);
        text += QChar(0x2026);
    }
    return text;
}

} // namespace

PropertiesView::Environment PropertiesView::Environment::system()
{
    // The functions run only when rows() or bundle() calls them, but the architecture word is read
    // here. The root directory is not set, so it keeps the default of its declaration.
    Environment environment;
    environment.arguments = [](std::int32_t pid) { return ProcessDetails::arguments(pid); };
    environment.openFileCount = [](std::int32_t pid) { return ProcessDetails::openFileCount(pid); };
    environment.entryForProgram = [](const QString &program) {
        return DesktopEntries::shared()->byExecutable(program);
    };
    environment.architecture = ProcessTexts::hostArchitecture();
    environment.publisher = [](const QString &path) { return CodeSigning::publisher(path); };
    environment.commands = ProcessCommands::system();
    return environment;
}

std::optional<PropertiesView::Bundle> PropertiesView::bundle(const ProcSample &process, const Environment &environment)
{
    if (!process.path)
        return std::nullopt;
    // An app folder that exists under the root comes first; a desktop entry is asked only when
    // there is none. The existence test matters because a path may look like an app's without the
    // folder being there.
    if (const auto app = DisplayNames::outermostApp(process.path)) {
        const std::string folder = app->toStdString();
        if (environment.root.exists(folder)) {
            Bundle found;
            found.path = *app;
            // A macOS bundle keeps its property list under Contents, a flat bundle at its top. The
            // first one that can be read ends the search, even if it lacks the identifier or
            // version; the folder still counts as the app without either file.
            for (const char *info : {"/Contents/Info.plist", "/Info.plist"}) {
                if (const auto plist = PropertyList::readDictionary(environment.root, folder + info)) {
                    found.id = stringIn(*plist, "CFBundleIdentifier");
                    found.version = stringIn(*plist, "CFBundleShortVersionString");
                    break;
                }
            }
            return found;
        }
    }
    if (environment.entryForProgram) {
        if (const auto entry = environment.entryForProgram(*process.path)) {
            Bundle found;
            found.path = entry->filePath;
            found.id = entry->id;
            // An empty icon name is left unset, so icon() can tell by one test that there is
            // nothing to look up.
            if (!entry->icon.isEmpty())
                found.icon = entry->icon;
            // Marks that the path names the entry's file and not an app folder: rows() then asks
            // the program for its publisher, and icon() looks the picture up by name.
            found.isEntry = true;
            return found;
        }
    }
    return std::nullopt;
}

QString PropertiesView::startedText(double secondsSince1970, const QLocale &locale)
{
    // The start time comes in seconds with a fraction, and Qt counts milliseconds: 1.5 becomes
    // 1500. The result is in local time.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(secondsSince1970 * 1000.0));
    // The locale keeps no abbreviated date of its own: its long date without the weekday, the month abbreviated.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,\\s]*|[,\\s]*d{4}"));
    // For US English "dddd, MMMM d, yyyy" loses its weekday with the comma and becomes "MMMM d,
    // yyyy", then "MMM d, yyyy". The pattern also takes a weekday at the end, together with the
    // separator before it.
    QString dateFormat = locale.dateFormat(QLocale::LongFormat).remove(weekday);
    dateFormat.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Short time formats usually leave out seconds: "h:mm AP" becomes "h:mm:ss AP". A format that
    // has them already is left alone, or they would appear twice.
    if (!timeFormat.contains(QLatin1Char('s')))
        timeFormat.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    // Nor a word between date and time, which English has.
    const QString between = locale.language() == QLocale::English ? QStringLiteral(" at ") : QStringLiteral(" ");
    return locale.toString(when.date(), dateFormat) + between + locale.toString(when.time(), timeFormat);
}

std::vector<PropertiesView::Row> PropertiesView::rows(const ProcSample &process, const Environment &environment)
{
    std::vector<Row> rows;
    // The order of the pushes is the order on screen. Rows whose value is unknown are mostly left
    // out rather than shown empty.
    if (const auto about = FriendlyNames::lookup(process.name))
        rows.push_back({QStringLiteral("What it is"), about->about});
    // One pass of arg(): a name holding "%1" is not taken for a marker.
    rows.push_back(
        {QStringLiteral("Process"),
         QStringLiteral("%1 (PID %2)").arg(OutsideText::isolated(process.name), QString::number(process.pid))});
    const auto app = bundle(process, environment);
    if (process.path) {
        rows.push_back({QStringLiteral("Location"), *process.path});
        if (app && app->id)
            rows.push_back({PlatformWords::apply(QStringLiteral("Bundle ID")), *app->id});
        if (app && app->version)
            rows.push_back({QStringLiteral("Version"), *app->version});
        // A desktop entry is no part of the app's package (a user's own entry may start a packaged program): the
        // program is asked.
        const QString signedPath = app && !app->isEntry ? app->path : *process.path;
        std::optional<QString> publisher;
        if (environment.publisher)
            publisher = environment.publisher(signedPath);
        // Without a lookup function the row reads the same as when the lookup finds no publisher.
        rows.push_back({QStringLiteral("Signed by"), publisher.value_or(QStringLiteral("Not signed"))});
    }
    rows.push_back({QStringLiteral("Kind"), process.isTranslated ? QStringLiteral("Intel (running through Rosetta)")
                                                                 : environment.architecture});
    rows.push_back({QStringLiteral("User"), process.user});
    rows.push_back({QStringLiteral("Parent PID"), QString::number(process.ppid)});
    // Shown only when another process answers for this one; otherwise the row would just repeat
    // the PID.
    if (process.responsiblePid != process.pid)
        rows.push_back({QStringLiteral("Responsible PID"), QString::number(process.responsiblePid)});
    rows.push_back({QStringLiteral("Started"), startedText(process.startTime)});
    rows.push_back({QStringLiteral("Memory"), Format::bytes(process.memory)});
    // CPU time, disk totals and open files are shown only for a sample marked as detailed. The
    // file count also needs a lookup that gives a number, and zero is a number that is shown.
    if (process.detailed) {
        rows.push_back({QStringLiteral("CPU time"), Format::cpuTime(process.cpuTime)});
        rows.push_back(
            {QStringLiteral("Disk read / written"),
             Format::bytes(process.diskReadTotal) + QStringLiteral(" / ") + Format::bytes(process.diskWriteTotal)});
        if (environment.openFileCount) {
            if (const auto count = environment.openFileCount(process.pid))
                rows.push_back({QStringLiteral("Open files and sockets"), QString::number(*count)});
        }
    }
    rows.push_back({QStringLiteral("Threads"), QString::number(process.threads)});
    if (environment.arguments) {
        // A lone argument is the program's name, which argumentsText() skips, so two are needed
        // for the row to have any content.
        if (const auto arguments = environment.arguments(process.pid); arguments && arguments->size() >= 2)
            rows.push_back({QStringLiteral("Arguments"), argumentsText(*arguments)});
    }
    return rows;
}

QPixmap PropertiesView::icon(const ProcSample &process, const Environment &environment)
{
    // Goes from the app's picture to the program file's own and then to the general executable
    // icon. A null picture at any step, such as from an entry without an icon name, falls through
    // to the next.
    if (const auto app = bundle(process, environment)) {
        const QPixmap image =
            app->isEntry ? (app->icon ? Icons::entryIcon(*app->icon) : QPixmap()) : Icons::large(app->path);
        if (!image.isNull())
            return image;
    }
    if (process.path) {
        const QPixmap image = Icons::large(*process.path);
        if (!image.isNull())
            return image;
    }
    return Icons::executable();
}

// The rows and the icon are computed from the parameters, not from other members, so the order in
// which the members are declared doesn't matter.
PropertiesView::PropertiesView(const ProcSample &process, const Environment &environment, QWidget *parent)
    : QWidget(parent), m_process(process), m_rows(rows(process, environment)), m_icon(icon(process, environment))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *iconLabel = plainLabel(QString(), this);
    iconLabel->setFixedSize(48, 48);
    // The picture is scaled to the fixed square whatever its own size, so a large icon can't
    // stretch the header.
    iconLabel->setScaledContents(true);
    iconLabel->setPixmap(m_icon);
    header->addWidget(iconLabel, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *title = plainLabel(DisplayNames::title(process), this);
    title->setFont(uiFont(17, QFont::DemiBold));
    auto *name = plainLabel(process.name, this);
    // Labels put in this list get the dimmed colour from applyColours(), both at the end of the
    // constructor and after a palette change.
    m_secondary.push_back(name);
    names->addWidget(title);
    names->addWidget(name);
    header->addLayout(names, 1);
    stack->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    const QFont font = uiFont(12.5);
    // Caps a wrapped value at a few lines, so that a long path or argument list can't make the
    // window very tall: with a line spacing of 16 the limit is 64 pixels.
    const int maxHeight = QFontMetrics(font).lineSpacing() * kMaxValueLines;
    int row = 0;
    for (const Row &entry : m_rows) {
        auto *label = plainLabel(entry.label, this);
        label->setFont(font);
        m_secondary.push_back(label);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
        auto *value = plainLabel(entry.value, this);
        value->setFont(font);
        value->setWordWrap(true);
        // Lets the user select and copy a value such as a path or PID, with the mouse or the
        // keyboard.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        value->setMaximumHeight(maxHeight);
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(value, row, 1, Qt::AlignTop);
        // Ties the label to its value, which lets assistive technology name the value by it.
        label->setBuddy(value);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    stack->addLayout(grid);

    auto *footer = new QHBoxLayout;
    const ProcessCommands commands = environment.commands;
    if (process.path) {
        auto *reveal = new QPushButton(PlatformWords::apply(QStringLiteral("Show in Finder")), this);
        // The command and the path are captured as copies, because the environment and the sample
        // are references that may be gone by the time of a click.
        connect(reveal, &QPushButton::clicked, this, [reveal = commands.reveal, path = *process.path] {
            if (reveal)
                reveal(path);
        });
        footer->addWidget(reveal);
    }
    auto *search = new QPushButton(QStringLiteral("Search Online"), this);
    connect(search, &QPushButton::clicked, this, [search = commands.searchOnline, term = process.name] {
        if (search)
            search(term);
    });
    footer->addWidget(search);
    footer->addStretch(1);
    stack->addLayout(footer);

    setFixedWidth(kWidth);
    // Must come after all labels are made, as it colours only those already in the list.
    applyColours();
}

void PropertiesView::applyColours()
{
    // Starts from the view's current palette and changes one colour, so the labels follow the
    // theme in everything else.
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, DynamicColor::secondaryLabel().resolve(this));
    for (QLabel *label : m_secondary)
        label->setPalette(secondary);
}

void PropertiesView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A label's own palette overrides the inherited text colour, so it has to be set again when
    // the theme changes. Setting it sends the change event to the label and not to this view, so
    // this doesn't call itself again.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

} // namespace corvint
