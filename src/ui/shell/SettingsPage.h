#pragma once

#include "ui/pages/PageController.h"

#include <QPointer>

#include <memory>

namespace corvint {

class AppModel;
class LoginRegistration;
class SettingsView;

// The settings form as a page of the main window, shown there only when the stored start page is the settings
// page. No toolbar actions; the search field means nothing to it.
class SettingsPage final : public PageController {
public:
    explicit SettingsPage(AppModel &model, std::shared_ptr<LoginRegistration> login = nullptr);
    ~SettingsPage() override;

    Page page() const override { return Page::settings; }
    QWidget *view() override;
    std::vector<ToolbarAction> toolbarActions() const override { return {}; }
    void searchChanged(const QString &) override {}
    void pageDidAppear() override {}

private:
    AppModel &m_model;
    std::shared_ptr<LoginRegistration> m_login;
    QPointer<SettingsView> m_view;
};

} // namespace corvint
