#pragma once

#include <QLayout>

#include <vector>

namespace corvint {

// Items side by side from the left, each at its size hint, going on to a further line where the width runs out: a
// row of figures that stays whole in a narrow window.
class FlowRow : public QLayout {
public:
    FlowRow(int spacing, int lineSpacing, QWidget *parent = nullptr);
    ~FlowRow() override;
    FlowRow(const FlowRow &) = delete;
    FlowRow &operator=(const FlowRow &) = delete;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in the rectangle's width (only when `place`); returns the height they take.
    int arrange(const QRect &rect, bool place) const;

    std::vector<QLayoutItem *> m_items;
    int m_lineSpacing;
};

} // namespace corvint
