// The search of every table page is trimmed by one rule, SearchText::trim (its cases are in the kit's tests): the
// pages differ in what they match, not in what they take of the search field's text.
#include "support/ModelFixture.h"

#include "ui/pages/AppHistoryPage.h"
#include "ui/pages/DetailsPage.h"
#include "ui/pages/ProcessesPage.h"
#include "ui/pages/ServicesPage.h"
#include "ui/pages/StartupPage.h"

using namespace corvint;
using namespace corvint::test;

namespace {

struct TablePageSearchTest : ModelFixture {
    AppModel &m = makeModel();
};

} // namespace

TEST_F(TablePageSearchTest, everyTablePageTrimsItsSearchByTheOneRule)
{
    std::vector<std::unique_ptr<TablePageBase>> pages;
    pages.push_back(std::make_unique<ProcessesPage>(m));
    pages.push_back(std::make_unique<DetailsPage>(m));
    pages.push_back(std::make_unique<AppHistoryPage>(m));
    pages.push_back(std::make_unique<ServicesPage>(m));
    pages.push_back(std::make_unique<StartupPage>(m));

    const struct {
        QString text;
        QString query;
    } cases[] = {
        {" \tmail\t ", "mail"},
        {QString::fromUtf8("\u00a0mail\u3000"), "mail"},
        {"mail\n", "mail\n"},
        {QString::fromUtf8(" \t\u00a0"), ""},
    };
    for (const auto &page : pages) {
        page->view();
        for (const auto &c : cases) {
            SCOPED_TRACE(rawValue(page->page()).toStdString() + ": " + c.text.toStdString());
            page->searchChanged(c.text);
            EXPECT_EQ(page->query(), c.query);
        }
    }
}
