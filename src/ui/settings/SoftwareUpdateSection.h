#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace corvint {

class Spinner;
class UpdatesModel;

// The settings form's "Software update" section: the automatic-check toggle over the status line, and a row with the
// running version, a spinner while checking, "Install version <v>" while ready, and "Check now".
class SoftwareUpdateSection : public QWidget {
    Q_OBJECT
public:
    // The version and build texts as the build gives them; absent ones read "1.0" and "0".
    SoftwareUpdateSection(UpdatesModel &updates, const std::optional<QString> &version,
                          const std::optional<QString> &build, QWidget *parent = nullptr);

    // "1.0 (0)" style: the version, then the build in brackets.
    static QString versionText(const std::optional<QString> &version, const std::optional<QString> &build);

    QCheckBox *toggle() const { return m_toggle; }
    QLabel *statusLine() const { return m_line; }
    QLabel *versionLabel() const { return m_version; }
    Spinner *spinner() const { return m_spinner; }
    QPushButton *installButton() const { return m_install; }
    QPushButton *checkButton() const { return m_check; }

private:
    void refresh();

    QPointer<UpdatesModel> m_updates;
    QCheckBox *m_toggle = nullptr;
    QLabel *m_line = nullptr;
    QLabel *m_version = nullptr;
    Spinner *m_spinner = nullptr;
    QPushButton *m_install = nullptr;
    QPushButton *m_check = nullptr;
};

} // namespace corvint
