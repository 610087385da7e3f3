#include "ui/PlaceholderPage.h"

#include "ui/PageTitles.h"
#include "ui/SymbolView.h"
#include "ui/UiFont.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvint {

PlaceholderPage::PlaceholderPage(Page page) : m_page(page)
{}

PlaceholderPage::~PlaceholderPage()
{
    // The QPointer turns null if a parent widget has already destroyed the view, so it isn't
    // deleted twice.
    delete m_view;
}

QString PlaceholderPage::notBuiltText(Page page)
{
    return QStringLiteral("The %1 page isn't built yet, so there is nothing to show here.").arg(title(page));
}

QWidget *PlaceholderPage::view()
{
    if (m_view)
        return m_view;
    m_view = new QWidget;
    auto *column = new QVBoxLayout(m_view);
    column->setSpacing(10);
    column->addStretch(1);
    auto *glyph = new SymbolView(symbol(m_page), 28, QFont::Normal, DynamicColor::secondaryLabel(), m_view);
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    auto *heading = new QLabel(title(m_page), m_view);
    heading->setFont(uiFont(15, QFont::DemiBold));
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    auto *text = new QLabel(notBuiltText(m_page), m_view);
    text->setObjectName(QStringLiteral("notBuilt"));
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    // The stretches of 1 above and 2 below put a third of the spare height over the content.
    column->addStretch(2);
    return m_view;
}

} // namespace corvint
