#pragma once

#include "ui/declarative/startup/StartupPageModel.h"
#include "ui/shared/StartupOpeners.h"

#include <QScrollArea>

#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace corvint {

class AppModel;
class NumericText;
class QueryBox;
class Spinner;
class StartupSection;
class SymbolView;
class ToneLabel;

// The declarative Startup Apps page: a summary card, the cards about reading login items, then what starts on its
// own in three sections. Everything it shows is worked out again from the model and the search text whenever
// either changes; every change it asks for goes through the model.
class StartupView : public QScrollArea {
    Q_OBJECT
public:
    StartupView(AppModel &model, QueryBox &query, QWidget *parent = nullptr);
    ~StartupView() override;

    // The user dismissed the access note (the key "hideStartupAccessNote"; absent or not a Boolean: false).
    bool hideAccessNote() const;
    // The model's state and the settings as the page reads them now.
    StartupPageModel::Inputs inputs() const;
    // Works the page out again and shows it at once.
    void reevaluate();

    // The real openers at first; tests put recorders in.
    StartupOpeners &openers() { return m_openers; }
    const StartupPageModel &state() const { return m_state; }

    NumericText *headline() const { return m_headline; }
    ToneLabel *runningLine() const { return m_runningLine; }
    QPushButton *cleanUpButton() const { return m_cleanUp; }
    QPushButton *readAgainButton() const { return m_readAgain; }
    QWidget *permissionCard() const { return m_permission; }
    ToneLabel *permissionTitle() const { return m_permissionTitle; }
    QPushButton *permissionButton() const { return m_permissionButton; }
    QWidget *accessNote() const { return m_accessNote; }
    QPushButton *notNowButton() const { return m_notNow; }
    QPushButton *openSettingsButton() const { return m_openSettings; }
    StartupSection *loginSection() const { return m_login; }
    StartupSection *leftoverSection() const { return m_leftovers; }
    StartupSection *everyoneSection() const { return m_everyone; }
    QWidget *loadingLine() const { return m_loadingLine; }
    ToneLabel *messageLine() const { return m_message; }

private:
    QWidget *makeSummary();
    QWidget *makePermission();
    QWidget *makeAccessNote();
    // Animated, what comes and goes in the column folds in and out, and the headline's figure rolls.
    void evaluate(bool animated);
    void placeSection(StartupSection *section, const std::vector<StartupGroup> &groups, bool animated);
    void refreshUsage();

    AppModel &m_model;
    QueryBox &m_query;
    StartupOpeners m_openers;
    StartupPageModel m_state;
    // The ids of the model's items when last shown: the column animates when they change.
    std::vector<QString> m_ids;

    NumericText *m_headline = nullptr;
    ToneLabel *m_runningLine = nullptr;
    QPushButton *m_cleanUp = nullptr;
    QPushButton *m_readAgain = nullptr;
    QWidget *m_permission = nullptr;
    SymbolView *m_permissionSymbol = nullptr;
    ToneLabel *m_permissionTitle = nullptr;
    ToneLabel *m_permissionMessage = nullptr;
    QPushButton *m_permissionButton = nullptr;
    QWidget *m_accessNote = nullptr;
    QPushButton *m_notNow = nullptr;
    QPushButton *m_openSettings = nullptr;
    StartupSection *m_login = nullptr;
    StartupSection *m_leftovers = nullptr;
    StartupSection *m_everyone = nullptr;
    QWidget *m_loadingLine = nullptr;
    ToneLabel *m_message = nullptr;
};

} // namespace corvint
