#pragma once

#include <QString>

// The keys of the user's settings file (SettingsStore), each named once: whatever reads or writes a setting uses
// these. The texts are what the file holds; changing one loses what users stored under it.
namespace corvint::SettingsKeys {

// The model's settings.
inline const QString speed = QStringLiteral("speed");
inline const QString alwaysOnTop = QStringLiteral("alwaysOnTop");
inline const QString heatMap = QStringLiteral("heatMap");
inline const QString hotkey = QStringLiteral("hotkey");
inline const QString keepRunning = QStringLiteral("keepRunning");
inline const QString startPage = QStringLiteral("startPage");
inline const QString cpuCores = QStringLiteral("cpuCores");
inline const QString menuBar = QStringLiteral("menuBar");
inline const QString groupByType = QStringLiteral("groupByType");
inline const QString menuBarStyle = QStringLiteral("menuBarStyle");
// The apps and programs in Efficiency Mode as a whole.
inline const QString efficientKeys = QStringLiteral("efficientKeys");

// The startup items: the user let the login items be read; the note on access dismissed; the login items switched
// off here.
inline const QString loginItemsAllowed = QStringLiteral("loginItemsAllowed");
inline const QString hideStartupAccessNote = QStringLiteral("hideStartupAccessNote");
inline const QString disabledLoginItems = QStringLiteral("disabledLoginItems");

// The windows: frames and the main window's split, and what the user has been told once.
inline const QString mainFrame = QStringLiteral("CorvintMain");
inline const QString mainSplit = QStringLiteral("CorvintSplit");
inline const QString settingsFrame = QStringLiteral("CorvintSettings");
inline const QString explainedBackground = QStringLiteral("explainedBackground");
inline const QString toldHotkey = QStringLiteral("toldHotkey");

// The declarative pages' sort and columns.
inline const QString processesSort = QStringLiteral("sort.processes");
inline const QString processesColumns = QStringLiteral("columns.processes");
inline const QString historySort = QStringLiteral("sort.history");

// The updater: automatic checks on, and when the last check ended.
inline const QString updatesAutomatic = QStringLiteral("updatesAutomatic");
inline const QString updatesCheckedAt = QStringLiteral("updatesCheckedAt");

// A table's columns, by the table's id: the ones hidden, and the widths and order ("v3": earlier layouts are not read).
inline QString hiddenColumns(const QString &tableID)
{
    return QStringLiteral("hidden.") + tableID;
}
inline QString columnLayout(const QString &tableID)
{
    return QStringLiteral("grid.%1.v3").arg(tableID);
}

} // namespace corvint::SettingsKeys
