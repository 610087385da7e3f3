/*
 * Checks the line of text under each page's title, which is worked out from the page and one set
 * of facts: counts, uptime, whether sampling is paused and whether the service manager runs. Each
 * page in the table is asked twice with only the paused flag changed; the checks after it cover
 * counts of one, counts not yet taken and a stopped service manager.
 */
#include "model/PageTitles.h"

#include "core/Format.h"

#include <gtest/gtest.h>

using namespace corvint;

TEST(PageTitles, subtitleByPageWhileRunningAndPaused)
{
    SubtitleFacts facts;
    facts.apps = 3;
    facts.processes = 41;
    // 12300 seconds; the expected text comes from the same formatter, so the format itself isn't
    // pinned here.
    facts.uptime = 3 * 3600 + 25 * 60;
    facts.runningServices = 7;
    const QString pausedText = "Paused. To resume, choose View > Refresh Speed.";
    const struct {
        Page page;
        QString running;
        QString paused;
    } cases[] = {
        {Page::processes, "3 apps, 41 processes", pausedText},
        {Page::details, "3 apps, 41 processes", pausedText},
        {Page::performance, "Up " + Format::cpuTime(facts.uptime), pausedText},
        {Page::appHistory, "Totals since each app opened", pausedText},
        {Page::startup, "", ""},
        {Page::settings, "", ""},
        {Page::services, "7 running", "7 running"}, // the services list isn't sampled
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(title(k.page).toStdString());
        // Set on each pass, as `facts` would carry the last page's true over.
        facts.paused = false;
        EXPECT_EQ(subtitle(k.page, facts), k.running);
        facts.paused = true;
        EXPECT_EQ(subtitle(k.page, facts), k.paused);
    }

    // A count of one is singular.
    SubtitleFacts one;
    one.apps = 1;
    one.processes = 1;
    EXPECT_EQ(subtitle(Page::processes, one), "1 app, 1 process");
    one.apps = 0;
    one.processes = 2;
    EXPECT_EQ(subtitle(Page::details, one), "0 apps, 2 processes");

    // Before the first snapshot there is nothing to count yet, not "0 apps, 0 processes".
    const SubtitleFacts empty;
    EXPECT_EQ(subtitle(Page::processes, empty), "");
    EXPECT_EQ(subtitle(Page::services, empty), "0 running");
    SubtitleFacts noManager;
    noManager.serviceManagerRunning = false;
    EXPECT_EQ(subtitle(Page::services, noManager), "Service manager not running");
}
