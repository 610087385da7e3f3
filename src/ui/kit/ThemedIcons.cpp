#include "ui/kit/ThemedIcons.h"

#include "ui/kit/Symbols.h"

#include "platform/RegularFile.h"

#include <QIconEngine>
#include <QMap>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace corvint::ThemedIcons {

namespace {

// Icons are kilobytes; the largest drawings a few hundred.
constexpr std::size_t kMaxIconBytes = 8 * 1024 * 1024;
// Drawn at once to tell whether a theme has a usable icon at all: the bitmap of the large icons tables and lists
// show, which is kept for them.
constexpr int kProbeSize = 96;

std::unique_ptr<IconTheme> &current()
{
    static std::unique_ptr<IconTheme> theme;
    return theme;
}

IconTheme &theme()
{
    auto &theme = current();
    if (!theme) {
        Symbols::useDesktopIconTheme();
        theme = std::make_unique<IconTheme>(IconTheme::fromEnvironment(QIcon::themeName(), QIcon::fallbackThemeName()));
    }
    return *theme;
}

bool isDrawing(const QString &path)
{
    return path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".svgz"), Qt::CaseInsensitive);
}

class ThemedIconEngine : public QIconEngine {
public:
    explicit ThemedIconEngine(QString name) : m_name(std::move(name)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap pixmap = scaledPixmap(rect.size(), mode, state, scale);
        if (pixmap.isNull())
            return;
        const QSizeF logical = pixmap.deviceIndependentSize();
        painter->drawPixmap(QRectF(rect.x() + (rect.width() - logical.width()) / 2,
                                   rect.y() + (rect.height() - logical.height()) / 2, logical.width(),
                                   logical.height()),
                            pixmap, QRectF(pixmap.rect()));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const int pixels = qRound(qMin(size.width(), size.height()) * scale);
        if (pixels <= 0)
            return {};
        const int key = pixels * 2 + (mode == QIcon::Disabled ? 1 : 0);
        if (const auto it = m_drawn.constFind(key); it != m_drawn.constEnd())
            return *it;
        QImage drawn = image(m_name, pixels);
        if (drawn.isNull())
            return {};
        if (mode == QIcon::Disabled) {
            QImage faded(drawn.size(), QImage::Format_ARGB32_Premultiplied);
            faded.fill(Qt::transparent);
            QPainter painter(&faded);
            painter.setOpacity(0.4);
            painter.drawImage(0, 0, drawn);
            painter.end();
            drawn = std::move(faded);
        }
        QPixmap result = QPixmap::fromImage(std::move(drawn));
        result.setDevicePixelRatio(scale);
        // Sizes an icon is drawn at are few; a bound all the same.
        if (m_drawn.size() >= 16)
            m_drawn.clear();
        m_drawn.insert(key, result);
        return result;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }

    QIconEngine *clone() const override { return new ThemedIconEngine(m_name); }
    QString key() const override { return QStringLiteral("corvint.themed"); }
    QString iconName() override { return m_name; }
    bool isNull() override { return false; }

private:
    QString m_name;
    QMap<int, QPixmap> m_drawn;
};

} // namespace

QImage imageOfFile(const QString &path, int pixels)
{
    if (pixels <= 0)
        return {};
    const std::optional<QByteArray> bytes = RegularFile::read(path, {kMaxIconBytes});
    if (!bytes)
        return {};
    if (isDrawing(path)) {
        QSvgRenderer drawing(*bytes);
        if (!drawing.isValid())
            return {};
        drawing.setAspectRatioMode(Qt::KeepAspectRatio);
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return {};
        image.fill(Qt::transparent);
        QPainter painter(&image);
        drawing.render(&painter);
        return image;
    }
    QImage image;
    if (!image.loadFromData(*bytes) || image.isNull())
        return {};
    if (image.width() == pixels && image.height() <= pixels)
        return image;
    return image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage image(const QString &name, int pixels)
{
    const std::optional<QString> file = theme().lookup(name, pixels);
    return file ? imageOfFile(*file, pixels) : QImage();
}

QIcon icon(const QString &name)
{
    auto engine = std::make_unique<ThemedIconEngine>(name);
    // A file that is refused or no image gives no icon, so callers take their fallback rather than draw nothing.
    if (engine->scaledPixmap(QSize(kProbeSize, kProbeSize), QIcon::Normal, QIcon::Off, 1.0).isNull())
        return {};
    return QIcon(engine.release());
}

void setTheme(std::optional<IconTheme::Options> options)
{
    current() = options ? std::make_unique<IconTheme>(std::move(*options)) : nullptr;
}

} // namespace corvint::ThemedIcons
