#pragma once

#include "ui/settings/SettingsAnchor.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;

namespace corvint {

class AppModel;
class LoginRegistration;

// The settings form: one card per section, every control bound to the model's setting of the same name, except
// "Open at login", which asks the login registration itself. It scrolls to a named section when SettingsScroll
// asks. Shown by the settings window and by the main window's Settings page.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    using SectionMaker = std::function<QWidget *(QWidget *parent)>;

    // One row of the form, in the order shown.
    struct Row {
        QString section;
        QString title;
        QWidget *widget = nullptr;
    };

    explicit SettingsView(AppModel &model, std::shared_ptr<LoginRegistration> login = nullptr,
                          QWidget *parent = nullptr);
    ~SettingsView() override;

    // The software-update section, made once per form by the updater at launch; empty: the form has none.
    static void setUpdateSection(SectionMaker maker);

    AppModel &model() const { return m_model; }
    bool openAtLogin() const { return m_openAtLogin; }
    const std::optional<QString> &loginError() const { return m_loginError; }
    // Reads again whether Corvint opens at login; an error shown stays.
    void refreshLogin();

    const std::vector<Row> &rows() const { return m_rows; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The section that an anchor scrolls to; none when the form has no such section.
    QWidget *section(SettingsAnchor anchor) const;

    QComboBox *startPagePicker() const { return m_startPage; }
    QCheckBox *alwaysOnTopToggle() const { return m_alwaysOnTop; }
    QCheckBox *menuBarToggle() const { return m_menuBar; }
    QComboBox *menuBarStylePicker() const { return m_menuBarStyle; }
    QComboBox *speedPicker() const { return m_speed; }
    QCheckBox *hotkeyToggle() const { return m_hotkey; }
    QWidget *hotkeyWarning() const { return m_hotkeyWarning; }
    QCheckBox *keepRunningToggle() const { return m_keepRunning; }
    QCheckBox *openAtLoginToggle() const { return m_openAtLoginToggle; }
    QLabel *loginErrorLine() const { return m_loginErrorLine; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    QVBoxLayout *addSection(const QString &title);
    void addRow(const QString &section, const QString &title, QWidget *widget);
    void bindModel();
    void setLoginFromUser(bool on);
    void showLogin();
    void follow(std::optional<SettingsAnchor> target);
    void scrollTo(SettingsAnchor anchor);

    AppModel &m_model;
    std::shared_ptr<LoginRegistration> m_login;
    bool m_openAtLogin = false;
    std::optional<QString> m_loginError;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_form = nullptr;
    QVBoxLayout *m_sections = nullptr;
    std::vector<Row> m_rows;
    std::map<SettingsAnchor, QPointer<QWidget>> m_anchors;
    QPointer<QPropertyAnimation> m_scrolling;

    QComboBox *m_startPage = nullptr;
    QCheckBox *m_alwaysOnTop = nullptr;
    QCheckBox *m_menuBar = nullptr;
    QComboBox *m_menuBarStyle = nullptr;
    QComboBox *m_speed = nullptr;
    QCheckBox *m_hotkey = nullptr;
    QWidget *m_hotkeyWarning = nullptr;
    QCheckBox *m_keepRunning = nullptr;
    QCheckBox *m_openAtLoginToggle = nullptr;
    QLabel *m_loginErrorLine = nullptr;
};

} // namespace corvint
