#pragma once

#include "core/ProcSample.h"
#include "platform/DesktopEntry.h"
#include "proc/FsRoot.h"
#include "ui/shared/ProcessCommands.h"

#include <QLocale>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace corvint {

// The facts of one process as they were in the sample it was opened with: what it is, where its program lives, the
// app it belongs to, who publishes it, architecture, owner, parent, start, usage and arguments. Built once; it does
// not follow later samples.
class PropertiesView : public QWidget {
    Q_OBJECT

public:
    struct Row {
        QString label;
        QString value;

        bool operator==(const Row &) const = default;
    };

    // Where the facts beyond the sample come from, and what the buttons do. system() reads the running system.
    struct Environment {
        std::function<std::optional<QStringList>(std::int32_t pid)> arguments;
        std::function<std::optional<int>(std::int32_t pid)> openFileCount;
        // The desktop entry that starts this program.
        std::function<std::optional<DesktopEntry>(const QString &program)> entryForProgram;
        // Who publishes the file or app at the path, in the words shown; none reads "Not signed". Unset: none.
        std::function<std::optional<QString>(const QString &path)> publisher;
        // Where app bundles' information files are read.
        FsRoot root;
        // The host's architecture word.
        QString architecture;
        ProcessCommands commands;

        static Environment system();
    };

    // The app a program belongs to: the outermost .app bundle on its path, else the desktop entry that starts it.
    struct Bundle {
        QString path; // the bundle folder, or the entry's file
        std::optional<QString> id;
        std::optional<QString> version;
        std::optional<QString> icon; // the entry's Icon
        bool isEntry = false;
    };

    // The longest argument text shown; longer lists are cut and end with "…".
    static constexpr qsizetype maxArgumentsLength = 64 * 1024;

    PropertiesView(const ProcSample &process, const Environment &environment, QWidget *parent = nullptr);

    const ProcSample &process() const { return m_process; }
    const std::vector<Row> &shownRows() const { return m_rows; }
    const QPixmap &headerIcon() const { return m_icon; }

    static std::optional<Bundle> bundle(const ProcSample &process, const Environment &environment);
    static std::vector<Row> rows(const ProcSample &process, const Environment &environment);
    static QPixmap icon(const ProcSample &process, const Environment &environment);
    // The start time in the locale: the date with an abbreviated month and no weekday, the time with seconds.
    static QString startedText(double secondsSince1970, const QLocale &locale = QLocale::system());

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColours();

    ProcSample m_process;
    std::vector<Row> m_rows;
    QPixmap m_icon;
    std::vector<QLabel *> m_secondary;
};

} // namespace corvint
