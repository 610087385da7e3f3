#pragma once

#include <QWidget>

#include <functional>

namespace corvint {

// The table's root view, painted in the canvas colour; tells its owner when the appearance may have changed.
class CanvasView : public QWidget {
    Q_OBJECT
public:
    explicit CanvasView(QWidget *parent = nullptr);

    // Called on every palette change and every switch of the appearance.
    std::function<void()> onAppearance;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void appearanceChanged();
};

} // namespace corvint
