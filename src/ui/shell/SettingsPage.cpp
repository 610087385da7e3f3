#include "ui/shell/SettingsPage.h"

#include "ui/settings/SettingsView.h"

namespace corvint {

SettingsPage::SettingsPage(AppModel &model, std::shared_ptr<LoginRegistration> login)
    : m_model(model), m_login(std::move(login))
{}

SettingsPage::~SettingsPage()
{
    delete m_view;
}

QWidget *SettingsPage::view()
{
    if (!m_view)
        m_view = new SettingsView(m_model, m_login);
    return m_view;
}

} // namespace corvint
