#include "ui/kit/FlowRow.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace corvint;

namespace {

// A figure of a fixed size.
class Block : public QWidget {
public:
    explicit Block(int width) : m_width(width) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    QSize sizeHint() const override { return {m_width, 30}; }

private:
    int m_width;
};

} // namespace

TEST(FlowRow, goesOnToFurtherLinesWhereTheWidthRunsOut)
{
    const struct {
        int width;
        std::vector<QPoint> places; // of the 100, 60 and 80 px wide items, spaced 10 and 5
        int height;
    } cases[] = {
        {260, {{0, 0}, {110, 0}, {180, 0}}, 30}, // exactly one line
        {259, {{0, 0}, {110, 0}, {0, 35}}, 65},  // one pixel short
        {170, {{0, 0}, {110, 0}, {0, 35}}, 65},  // the first two exactly
        {120, {{0, 0}, {0, 35}, {0, 70}}, 100},  // one a line
        {50, {{0, 0}, {0, 35}, {0, 70}}, 100},   // narrower than an item: it is cut to the width
    };
    QWidget host;
    auto *row = new FlowRow(10, 5, &host);
    std::vector<Block *> blocks;
    for (const int width : {100, 60, 80}) {
        blocks.push_back(new Block(width));
        row->addWidget(blocks.back());
    }
    EXPECT_EQ(row->sizeHint(), QSize(260, 30));
    EXPECT_EQ(row->minimumSize(), QSize(100, 30)) << "the widest item, one a line";
    for (const auto &c : cases) {
        EXPECT_EQ(row->heightForWidth(c.width), c.height) << c.width;
        row->setGeometry(QRect(0, 0, c.width, c.height));
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i]->geometry().topLeft(), c.places[i]) << c.width << ", item " << i;
            EXPECT_LE(blocks[i]->geometry().width(), c.width) << c.width << ", item " << i;
        }
    }

    // A hidden item takes no place.
    blocks[1]->hide();
    row->invalidate();
    EXPECT_EQ(row->heightForWidth(190), 30);
    row->setGeometry(QRect(0, 0, 190, 30));
    EXPECT_EQ(blocks[2]->geometry().topLeft(), QPoint(110, 0));
}
