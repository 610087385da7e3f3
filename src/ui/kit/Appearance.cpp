#include "ui/kit/Appearance.h"

#include "platform/ColorSchemePortal.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QStyle>

namespace corvint {

namespace {

QPointer<Appearance> g_shared;

std::optional<bool> overrideFromEnvironment()
{
    const QString value = qEnvironmentVariable("CORVINT_APPEARANCE").trimmed().toLower();
    if (value == QLatin1String("dark"))
        return true;
    if (value == QLatin1String("light"))
        return false;
    return std::nullopt;
}

} // namespace

Appearance &Appearance::shared()
{
    if (!g_shared)
        g_shared = new Appearance(qApp);
    return *g_shared;
}

Appearance::Appearance(QObject *parent) : QObject(parent), m_override(overrideFromEnvironment())
{
    if (qApp)
        qApp->installEventFilter(this);
    apply();
}

bool Appearance::isDark(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

bool Appearance::isDark() const
{
    return isDark(QGuiApplication::palette());
}

void Appearance::setOverride(std::optional<bool> dark)
{
    m_override = dark;
    apply();
}

void Appearance::setDesktopPreference(std::optional<bool> dark)
{
    m_desktop = dark;
    apply();
}

void Appearance::followDesktop()
{
    if (m_portal)
        return;
    m_portal = new ColorSchemePortal(QDBusConnection::sessionBus(), 250, this);
    connect(m_portal, &ColorSchemePortal::changed, this,
            [this](std::optional<bool> dark) { setDesktopPreference(dark); });
    setDesktopPreference(m_portal->prefersDark());
}

void Appearance::apply()
{
    if (!qApp)
        return;
    const QPalette desktop = m_original ? *m_original : QGuiApplication::palette();
    const std::optional<bool> wanted = m_override ? m_override : m_desktop;
    if (!wanted || isDark(desktop) == *wanted) {
        if (!m_original)
            return;
        m_original.reset();
        m_ours.reset();
        QApplication::setPalette(desktop);
        emit changed();
        return;
    }
    if (m_ours && isDark(*m_ours) == *wanted)
        return;
    m_original = desktop;
    m_ours = standardPalette(*wanted);
    QApplication::setPalette(*m_ours);
    emit changed();
}

bool Appearance::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp &&
        (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
        if (!m_ours || QGuiApplication::palette() != *m_ours) {
            // Someone else set the palette: it is the desktop's own palette now.
            m_original.reset();
            m_ours.reset();
            apply();
            emit changed();
        }
    }
    return QObject::eventFilter(watched, event);
}

QPalette Appearance::standardPalette(bool dark)
{
    if (!dark) {
        if (QStyle *style = QApplication::style())
            return style->standardPalette();
        return QPalette(QColor(239, 239, 239));
    }
    const QColor window(44, 44, 46);
    const QColor text(236, 236, 238);
    const QColor base(30, 30, 32);
    const QColor button(58, 58, 60);
    const QColor disabledText(128, 128, 130);
    QPalette p(window);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(38, 38, 40));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(78, 78, 80));
    p.setColor(QPalette::Midlight, QColor(66, 66, 68));
    p.setColor(QPalette::Mid, QColor(40, 40, 42));
    p.setColor(QPalette::Dark, QColor(24, 24, 26));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    p.setColor(QPalette::Highlight, QColor(42, 110, 210));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(90, 160, 255));
    p.setColor(QPalette::LinkVisited, QColor(170, 130, 255));
    p.setColor(QPalette::ToolTipBase, QColor(58, 58, 60));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(236, 236, 238, 110));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(50, 50, 52));
    // Styles etch disabled text with the light colour; on a dark window that reads as a second, blurred copy.
    p.setColor(QPalette::Disabled, QPalette::Light, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 70, 72));
    return p;
}

} // namespace corvint
