#pragma once

#include "model/Toast.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvint {

class ToastView;

// The band at the bottom of the page area where the model's toast shows. A new toast moves in from the bottom
// edge, the one it replaces moves out the same way. While no toast shows, every click in the band
// goes through to the page beneath.
class ToastHostingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int bandHeight = 96;
    static constexpr int bottomPadding = 18;
    static constexpr int sidePadding = 24;

    explicit ToastHostingView(QWidget *parent = nullptr);

    // The toast to show; the same id updates the one on show in place.
    void setToast(const std::optional<Toast> &toast);
    // The toast's view, once it has settled in; null while none shows.
    ToastView *toastView() const;

    // Called with the toast's id when its view asks to dismiss it.
    std::function<void(const QUuid &)> onDismiss;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect restingGeometry(QWidget *carrier) const;
    void slide(QWidget *carrier, bool in);

    QPointer<QWidget> m_carrier; // holds the current toast's view
    std::optional<QUuid> m_shown;
};

} // namespace corvint
