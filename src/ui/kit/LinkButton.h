#pragma once

#include <QPushButton>

namespace corvint {

// A flat button that reads as a link: its text alone, in the palette's link colour.
class LinkButton : public QPushButton {
    Q_OBJECT
public:
    LinkButton(const QString &text, const QFont &font, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace corvint
