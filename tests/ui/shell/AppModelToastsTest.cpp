/*
 * Checks the short messages the app model shows, and the dialogs it uses for failures and
 * questions. One toast is shown at a time, with its text mirrored in the banner; a new one
 * replaces it and brings its own timer. Time is moved by hand through the fixture's timers, so
 * ends can be checked to the half second, and the fixture's dialogs record what they were asked to
 * show and answer from a prepared list.
 */
#include "support/ModelFixture.h"

#include "ui/kit/DS.h"
#include "ui/shell/ToastView.h"

#include <QPushButton>
#include <QTest>

using namespace corvint;
using namespace corvint::test;
using namespace std::chrono_literals;

namespace {

// Each call makes a new id, so two toasts with the same text still count as different when one is
// dismissed.
Toast info(const QString &text)
{
    return Toast{QUuid::createUuid(), "info.circle.fill", Toast::Tone::secondary, text, std::nullopt, {}};
}

struct AppModelToasts : ModelFixture {
    // Made anew for each test, after the base fixture is constructed and before the test body
    // runs.
    AppModel &m = makeModel();

    std::optional<QString> shownText() const { return m.toast() ? std::optional(m.toast()->text) : std::nullopt; }
};

} // namespace

TEST_F(AppModelToasts, aNewToastReplacesTheOldOneAndKeepsItsOwnTime)
{
    std::vector<std::optional<QString>> banners;
    QObject::connect(&m, &AppModel::bannerChanged, [&](const std::optional<QString> &b) { banners.push_back(b); });

    m.notify(info("First."), 5);
    EXPECT_EQ(m.banner(), "First.");
    EXPECT_EQ(shownText(), "First.");

    timers->advance(1s);
    m.notify(info("Second."), 5);
    EXPECT_EQ(shownText(), "Second.") << "replaced at once";

    // The first toast was due at 5 s and the second, shown at 1 s, is due at 6 s. The clock now
    // stands at 5.5 s, between the two.
    timers->advance(4s + 500ms); // past the first toast's end
    EXPECT_EQ(shownText(), "Second.") << "the first one's timer never fires";
    EXPECT_EQ(m.banner(), "Second.");

    timers->advance(500ms);
    EXPECT_FALSE(m.toast().has_value());
    EXPECT_FALSE(m.banner().has_value());
    // The banner goes straight from one text to the next, with no empty state in between.
    EXPECT_EQ(banners, (std::vector<std::optional<QString>>{"First.", "Second.", std::nullopt}));
    EXPECT_EQ(timers->pendingCount(), 0u);
}

TEST_F(AppModelToasts, dismissingClearsOnlyTheToastItWasShownFor)
{
    const Toast first = info("Asked Editor to quit.");
    m.notify(first, 5);
    const Toast second = info("Force quit Editor.");
    m.notify(second, 10);

    // Dismissal goes by id, so a late call from the view of an old toast can't take away the one
    // now showing.
    m.dismissToast(first.id); // the view of a toast already replaced
    EXPECT_EQ(shownText(), "Force quit Editor.");

    m.dismissToast(second.id);
    EXPECT_FALSE(m.toast().has_value());
    EXPECT_FALSE(m.banner().has_value());
    EXPECT_EQ(timers->pendingCount(), 0u) << "its timer is stopped";
}

TEST_F(AppModelToasts, aToastWhoseActionShowsAnotherLeavesTheNewOneOnScreen)
{
    // An "Undo" that reports what it did in a toast of its own.
    Toast undoable{QUuid::createUuid(), "leaf.fill", Toast::Tone::good, "Editor is in Efficiency Mode.", "Undo", [&] {
                       m.notify(info("Editor runs at full speed again."), 5);
                   }};
    m.notify(undoable, 5);

    ASSERT_TRUE(m.toast());
    // The id is copied now because the click replaces the model's toast. Read at dismissal time,
    // it would be that of the new toast, which would then vanish at once.
    ToastView view(*m.toast(), [this, id = m.toast()->id] { m.dismissToast(id); });
    view.show();
    QPushButton *button = view.findChild<QPushButton *>();
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);

    EXPECT_EQ(shownText(), "Editor runs at full speed again.");
    EXPECT_EQ(m.banner(), "Editor runs at full speed again.");
    timers->advance(5s);
    EXPECT_FALSE(m.toast().has_value()) << "and it goes after its own time";
}

TEST_F(AppModelToasts, failuresAreReportedInAnAlertExceptCancellations)
{
    // The user chose to cancel, so there is nothing to report.
    m.fail(ActionError::cancelled(), "Couldn't end top");
    EXPECT_TRUE(dialogs->shown.empty());

    m.fail(ActionError::notPermitted("the priority of top"), "Couldn't change the priority");
    m.fail(ActionError::failed("The process ignored the signal."), "Couldn't end top");
    m.fail(ActionError::notFound(), "Couldn't end top");
    ASSERT_EQ(dialogs->shown.size(), 3u);
    EXPECT_EQ(dialogs->shown[0].kind, "inform");
    EXPECT_EQ(dialogs->shown[0].title, "Couldn't change the priority");
    // The text given to notPermitted is only the object of the sentence; the model's message is
    // built around it.
    EXPECT_EQ(dialogs->shown[0].text, "Linux only lets an administrator change the priority of top.");
    EXPECT_EQ(dialogs->shown[1].text, "The process ignored the signal.");
    EXPECT_EQ(dialogs->shown[2].text, "That process has already ended.");
    // Failures use dialogs alone and leave no toast behind.
    EXPECT_FALSE(m.toast().has_value());
}

TEST_F(AppModelToasts, confirmAnswersTrueOnlyForTheFirstButton)
{
    // Used up in order, one for each question below.
    dialogs->answers = {true, false, true};
    EXPECT_TRUE(m.confirm("Force quit Editor?", "You'll lose any unsaved changes in Editor.", "Force Quit", true));
    EXPECT_FALSE(m.confirm("Suspend top?", "It stops until you resume it.", "Suspend", false));
    EXPECT_TRUE(m.confirm("Suspend top?", "It stops until you resume it.", "Suspend", false));
    ASSERT_EQ(dialogs->shown.size(), 3u);
    EXPECT_EQ(dialogs->shown[0].button, "Force Quit");
    EXPECT_TRUE(dialogs->shown[0].destructive);
    EXPECT_FALSE(dialogs->shown[1].destructive);
}
