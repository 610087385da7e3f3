#pragma once

#include "model/Toast.h"
#include "ui/kit/DynamicColor.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace corvint {

class SymbolView;

// The capsule that shows a toast: its symbol, its text (wrapping, never read as markup) and, when the toast has
// both a title and an action for it, a button that runs the action and then dismisses. At most 560 wide.
class ToastView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text)
public:
    ToastView(Toast toast, std::function<void()> dismiss, QWidget *parent = nullptr);

    // The colour of a toast's symbol.
    static DynamicColor tint(Toast::Tone tone);

    // Shows another toast in place; a toast with a new id bounces its symbol once.
    void setToast(Toast toast);
    void setDismiss(std::function<void()> dismiss);

    const Toast &toast() const { return m_toast; }
    QString text() const { return m_toast.text; }

    // As wide as the text on one line, up to the maximum width; as high as the text needs at that width.
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // A toast is spoken once, as it comes on screen or takes another's place.
    void showEvent(QShowEvent *event) override;

private:
    void apply();
    void announce();

    Toast m_toast;
    QUuid m_announced;
    std::function<void()> m_dismiss;
    SymbolView *m_symbol;
    QLabel *m_text;
    QPushButton *m_button;
    QVariantAnimation *m_bounce;
};

} // namespace corvint
