#pragma once

#include <QObject>
#include <QPalette>
#include <QPointer>

#include <optional>

namespace corvint {

class ColorSchemePortal;

// Light or dark. The application palette is the one source of truth: a palette whose window colour is dark is a
// dark appearance. A forced choice (CORVINT_APPEARANCE=dark|light, or setOverride) or the desktop's preference
// replaces the palette when it disagrees, so Qt's own controls and Corvint's colours always match.
class Appearance : public QObject {
    Q_OBJECT
public:
    // Created on first use, owned by the application object.
    static Appearance &shared();

    static bool isDark(const QPalette &palette);
    bool isDark() const;

    // Forces dark (true) or light (false); none follows the desktop again.
    void setOverride(std::optional<bool> dark);
    std::optional<bool> override() const { return m_override; }

    // The desktop's preference; none when it states none.
    void setDesktopPreference(std::optional<bool> dark);

    // Reads the desktop's preference from the settings portal on the session bus and follows its changes.
    void followDesktop();

    // The palette used when Corvint has to pick one itself.
    static QPalette standardPalette(bool dark);

signals:
    // The appearance may have changed; colours are resolved again on the next paint.
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Appearance(QObject *parent);
    void apply();

    std::optional<bool> m_override;
    std::optional<bool> m_desktop;
    // The palette the application had before Corvint replaced it, and the one that replaced it.
    std::optional<QPalette> m_original;
    std::optional<QPalette> m_ours;
    QPointer<ColorSchemePortal> m_portal;
};

} // namespace corvint
