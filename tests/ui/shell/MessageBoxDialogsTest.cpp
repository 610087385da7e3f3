#include "ui/shell/MessageBoxDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace corvint;

namespace {

// Answers the next modal message box once it is up: records what it shows, then closes it through `answer`.
struct Seen {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QList<QMessageBox::ButtonRole> roles;
    QString text;
    QString informative;
    Qt::TextFormat informativeFormat = Qt::AutoText;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget *parent = nullptr;
};

void answerNextBox(Seen &seen, std::function<void(QMessageBox &)> answer)
{
    QTimer::singleShot(0, [&seen, answer = std::move(answer)] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr) << "no message box is up";
        seen.icon = box->icon();
        for (QAbstractButton *b : box->buttons()) {
            seen.buttons << b->text();
            seen.roles << box->buttonRole(b);
        }
        seen.text = box->text();
        seen.informative = box->informativeText();
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            seen.informativeFormat = label->textFormat();
        seen.modality = box->windowModality();
        seen.parent = box->parentWidget();
        answer(*box);
    });
}

QAbstractButton *buttonTitled(QMessageBox &box, const QString &title)
{
    for (QAbstractButton *b : box.buttons()) {
        if (b->text() == title)
            return b;
    }
    return nullptr;
}

} // namespace

TEST(MessageBoxDialogs, confirmIsTrueOnlyForTheFirstButton)
{
    MessageBoxDialogs dialogs;
    struct Case {
        bool destructive;
        QString press; // empty: closed with Escape
        bool expected;
    };
    for (const Case &c : {Case{true, "Force Quit", true}, Case{false, "Force Quit", true}, Case{true, "Cancel", false},
                          Case{false, {}, false}}) {
        SCOPED_TRACE(c.press.toStdString() + (c.destructive ? " destructive" : ""));
        Seen seen;
        answerNextBox(seen, [press = c.press](QMessageBox &box) {
            if (press.isEmpty())
                box.reject();
            else
                buttonTitled(box, press)->click();
        });
        EXPECT_EQ(dialogs.confirm("Force quit <b>Editor</b>?", "You'll lose any unsaved changes.", "Force Quit",
                                  c.destructive),
                  c.expected);
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
        EXPECT_EQ(seen.text, "Force quit <b>Editor</b>?");
        EXPECT_EQ(seen.modality, Qt::ApplicationModal);
        ASSERT_EQ(seen.buttons.size(), 2);
        EXPECT_TRUE(seen.buttons.contains("Force Quit"));
        EXPECT_TRUE(seen.buttons.contains("Cancel"));
        const auto firstRole = seen.roles[seen.buttons.indexOf("Force Quit")];
        EXPECT_EQ(firstRole, c.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    }
}

TEST(MessageBoxDialogs, informShowsBothTextsAsPlainTextAndReturnsWhenClosed)
{
    QWidget window;
    window.show();
    MessageBoxDialogs dialogs([&] { return &window; });
    Seen seen;
    answerNextBox(seen, [](QMessageBox &box) { box.button(QMessageBox::Ok)->click(); });
    dialogs.inform("Couldn't end <i>x</i>", "The process <b>ignored</b> the signal.");
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.buttons.size(), 1);
    EXPECT_EQ(seen.informative, "The process <b>ignored</b> the signal.");
    EXPECT_EQ(seen.informativeFormat, Qt::PlainText) << "names in the text are never read as markup";
}

TEST(MessageBoxDialogs, anOpenPopupClosesBeforeTheAlertShows)
{
    // A popup holds the pointer and keyboard grab: an alert under it would get no input.
    MessageBoxDialogs dialogs;
    QWidget popup(nullptr, Qt::Popup);
    popup.resize(100, 100);
    popup.show();
    ASSERT_EQ(QApplication::activePopupWidget(), &popup);
    bool popupUp = true;
    Seen seen;
    answerNextBox(seen, [&](QMessageBox &box) {
        popupUp = popup.isVisible();
        box.button(QMessageBox::Ok)->click();
    });
    dialogs.inform("Couldn't end x", "Gone.");
    EXPECT_FALSE(popupUp);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    popup.show();
    answerNextBox(seen, [&](QMessageBox &box) {
        popupUp = popup.isVisible();
        box.reject();
    });
    EXPECT_FALSE(dialogs.confirm("Force quit x?", "Unsaved work is lost.", "Force Quit", true));
    EXPECT_FALSE(popupUp);
}

TEST(MessageBoxDialogs, alertsComeUpOverTheMainWindowOnlyWhileItShows)
{
    MessageBoxDialogs dialogs;
    QWidget window;
    window.setObjectName("CorvintMainWindow");
    Seen seen;
    answerNextBox(seen, [](QMessageBox &box) { box.button(QMessageBox::Ok)->click(); });
    dialogs.inform("Couldn't end x", "Gone.");
    EXPECT_EQ(seen.parent, nullptr) << "a window closed to the tray is no parent";

    window.show();
    answerNextBox(seen, [](QMessageBox &box) { box.reject(); });
    dialogs.confirm("Force quit x?", "Unsaved work is lost.", "Force Quit", true);
    EXPECT_EQ(seen.parent, &window);
}
