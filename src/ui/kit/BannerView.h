#pragma once

#include <QFrame>

class QLabel;

namespace corvint {

// A small floating banner with up to two lines of text.
class BannerView : public QFrame {
    Q_OBJECT
public:
    explicit BannerView(QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }

    // As wide as the text on one line; as high as the text needs at that width.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label;
};

} // namespace corvint
