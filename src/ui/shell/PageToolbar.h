#pragma once

#include "model/Page.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QToolButton>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QToolBar;

namespace corvint {

class PageContainer;
class PageController;

// The page-dependent items of the main window's toolbar, kept in step with the page shown: the page's actions, the
// Services page's Show control and a search field with a search text of its own per page. Items go after whatever
// the toolbar already holds (the sidebar toggle, the heading); pages add items through their toolbar actions.
class PageToolbar : public QObject {
    Q_OBJECT
public:
    static inline const QString search = QStringLiteral("search");
    static inline const QString accessory = QStringLiteral("accessory");

    PageToolbar(QToolBar *toolbar, PageContainer &container, QObject *parent = nullptr);

    // The ids of the items, left to right: "action.<id>" for a page's action, then accessory and search.
    QStringList items() const;
    // The button of an action of the page shown, by the action's id.
    QToolButton *actionButton(const QString &id) const;
    // The search field, on the pages that have one.
    QLineEdit *searchField() const;
    QButtonGroup *servicesFilter() const { return m_filter; }

    // Replaces the items of the page shown before with those of the page now shown, and hands it its search text.
    void pageChanged();
    // Brings the action buttons in line with the page's actions (enabled, label, on).
    void validate();
    // Moves the keyboard focus to the search field, on the pages that have one.
    void focusSearch();
    // What Tab stops at among the items, left to right.
    std::vector<QWidget *> focusStops() const;

    // Whether a page has a search field.
    static bool hasSearch(Page page);
    // Whether the actions show as symbols only, the toolbar being too narrow for their titles.
    bool folded() const { return m_folded; }
    // How many times the items' width has been measured for folding.
    int measures() const { return m_measures; }

signals:
    // The page shown reported a change of its rows or selection; the buttons are up to date.
    void pageStateChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shows the actions with their titles where the toolbar has room for them, as symbols only where it hasn't.
    void fit();
    // The width the toolbar's items take side by side, as they are now.
    int neededWidth() const;
    void insertItem(const QString &id, int index, Page page);
    void removeItem(const QString &id);
    int indexOf(const QString &id) const;
    void actionPressed(const QString &id);
    void filterChanged(int segment);
    void searchEdited(const QString &text);

    QToolBar *m_toolbar;
    PageContainer &m_container;
    // The items in toolbar order: id and the toolbar's action holding the widget.
    std::vector<std::pair<QString, QAction *>> m_items;
    std::map<QString, QToolButton *> m_actionButtons;
    QPointer<QLineEdit> m_searchField;
    QPointer<QButtonGroup> m_filter;
    std::map<Page, QString> m_searchTexts;
    bool m_folded = false;
    // The width the items take with their titles, until something it is measured from changes.
    std::optional<int> m_neededWidth;
    int m_measures = 0;
    std::unique_ptr<QToolButton> m_measure;
};

} // namespace corvint
