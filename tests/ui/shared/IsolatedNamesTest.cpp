// Names that hold bidirectional controls, where Corvint shows them among its own words: a table cell, the properties
// window's title, a toast and an alert.
#include "support/ModelFixture.h"

#include "core/OutsideText.h"
#include "ui/shared/ProcessCells.h"
#include "ui/shared/PropertiesWindow.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace corvint;
using namespace corvint::test;

namespace {

// Whether the words, found at the end of the text, are drawn left to right in their own order: what a name's
// controls would reverse if they reached past it.
bool wordsFollowInOrder(const QString &text, const QString &words)
{
    QTextLayout layout(text, QApplication::font());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    const qsizetype at = text.lastIndexOf(words);
    if (at < 0 || at + words.size() != text.size())
        return false;
    qreal previous = -1;
    for (qsizetype i = at; i <= text.size(); ++i) {
        const qreal x = line.cursorToX(int(i));
        if (x <= previous)
            return false;
        previous = x;
    }
    return true;
}

struct Hostile {
    const char *what;
    QString name;
    // Shown bare, the name reorders the words after it.
    bool reordersBare;
};

const Hostile kNames[] = {
    {"a right-to-left override", QStringLiteral("RTL \u202Etxt.exe"), true},
    {"a right-to-left embedding", QStringLiteral("\u202Bnotes"), false},
    {"an isolate it leaves open", QStringLiteral("left \u2066open"), false},
    {"a closing isolate before an override", QStringLiteral("x\u2069\u202Eevil"), true},
};

ProcSample process(std::int32_t pid, const QString &name)
{
    return ProcSample(pid, 1, 1000, "ann", name, QStringLiteral("/usr/bin/tool"), pid, 1.7e9, false, true, true);
}

struct IsolatedNames : ModelFixture {
    AppModel &m = makeModel();
};

} // namespace

TEST_F(IsolatedNames, namesAreShownIsolatedFromTheWordsAroundThem)
{
    std::int32_t pid = 4300;
    for (const Hostile &h : kNames) {
        SCOPED_TRACE(h.what);
        const QString isolated = OutsideText::isolated(h.name);
        ASSERT_TRUE(isolated.startsWith(QChar(0x2068)) && isolated.endsWith(QChar(0x2069)));
        const ProcSample p = process(++pid, h.name);

        EXPECT_EQ(ProcessCells::name(h.name, p, std::nullopt).text, isolated);

        PropertiesWindow::show(p, PropertiesView::Environment());
        QWidget *window = PropertiesWindow::window(p);
        ASSERT_TRUE(window);
        const QString title = window->windowTitle();
        EXPECT_EQ(title, isolated + " Properties");
        EXPECT_TRUE(wordsFollowInOrder(title, " Properties")) << title.toStdString();
        EXPECT_EQ(wordsFollowInOrder(h.name + " Properties", " Properties"), !h.reordersBare)
            << "the check sees the fault it is for";
        window->close();

        m.endProcesses({p}, h.name, false, std::nullopt);
        ASSERT_TRUE(m.toast());
        const QString toast = m.toast()->text;
        EXPECT_EQ(toast, "Ended " + isolated + ". If it's still listed, end it again to force it.");
        EXPECT_TRUE(wordsFollowInOrder(toast, ". If it's still listed, end it again to force it."));

        dialogs->answers = {false};
        m.suspend({p}, h.name, false);
        ASSERT_FALSE(dialogs->shown.empty());
        EXPECT_EQ(dialogs->shown.back().title, "Suspend " + isolated + "?");
        EXPECT_TRUE(dialogs->shown.back().text.startsWith(isolated + " freezes until you resume it"));
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The isolates themselves take no room, and an ordinary name is shown as it is.
    const QString hebrew = QStringLiteral("\u05e7\u05d1\u05e6\u05d9\u05dd");
    const QFontMetricsF metrics(QApplication::font());
    EXPECT_EQ(metrics.horizontalAdvance(OutsideText::isolated(hebrew) + " Properties"),
              metrics.horizontalAdvance(hebrew + " Properties"));
    EXPECT_EQ(ProcessCells::name("Files", process(4400, "Files"), std::nullopt).text, "Files");
}
