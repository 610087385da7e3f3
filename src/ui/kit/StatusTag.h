#pragma once

#include "ui/kit/StatusKind.h"

#include <QWidget>

class QVariantAnimation;

namespace corvint {

class SymbolView;

// A small status label: a mark and one line of text.
class StatusTag : public QWidget {
    Q_OBJECT
public:
    using Kind = StatusKind;

    explicit StatusTag(Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);

    static QString text(Kind kind);
    // The symbol of the mark; empty for quitting, which shows a spinner instead.
    static QString symbol(Kind kind);

    // The text's colour in this tag's appearance.
    QColor textColor() const;

    // Shows or hides the tag with a short fade, as it comes and goes.
    void setShown(bool shown);

private:
    void apply();

    Kind m_kind;
    SymbolView *m_mark;
    QWidget *m_spinner;
    QWidget *m_text;
    QVariantAnimation *m_fade = nullptr;
};

} // namespace corvint
