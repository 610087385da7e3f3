#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace corvint {

// Finds the file of a themed icon the freedesktop way: the theme, the themes it inherits, a fallback theme, then
// hicolor, each searched in every icon folder, the best size first; then the same for the name's more general forms
// ("a-b" for "a-b-c"); then the icons outside any theme. It never opens
// an icon: it names a regular file for the caller to read as an outside file. A theme's index is read as one.
// Answers are kept per name and size, up to a bound. One thread at a time.
class IconTheme {
public:
    struct Options {
        // Where themes live, first first: $HOME/.icons, $XDG_DATA_HOME/icons, each of $XDG_DATA_DIRS/icons.
        QStringList baseDirs;
        // Icons outside any theme, tried last: /usr/share/pixmaps.
        QStringList unthemedDirs;
        // The desktop's theme (none: hicolor alone), and the one tried after it and what it inherits.
        QString theme;
        QString fallbackTheme;
    };

    // The folders of the environment's HOME and XDG variables (the XDG defaults where they are unset).
    static Options fromEnvironment(const QString &theme, const QString &fallbackTheme);

    explicit IconTheme(Options options);

    // The icon's file for drawing at `size` pixels at `scale`; nothing when no theme nor unthemed folder holds it.
    // A name is one plain file name without its extension ("utilities-terminal"): a path is refused.
    std::optional<QString> lookup(const QString &name, int size, int scale = 1);

    // Answers kept at most: a page of distinct icons and their sizes fits many times.
    static constexpr std::size_t kMaxKept = 1024;
    std::size_t kept() const { return static_cast<std::size_t>(m_answers.size()); }

private:
    enum class Type { fixed, scalable, threshold };
    struct Directory {
        QString path;
        int size = 0;
        int scale = 1;
        int minSize = 0;
        int maxSize = 0;
        int threshold = 2;
        Type type = Type::threshold;
    };
    struct Theme {
        QString name;
        QStringList inherits;
        std::vector<Directory> directories;
        QStringList roots; // the theme's folder in each base folder that has one
    };

    const Theme *theme(const QString &name);
    const std::vector<const Theme *> &chain();
    std::optional<QString> find(const Theme &theme, const QString &name, int size, int scale) const;
    std::optional<QString> findUnthemed(const QString &name) const;
    static bool matches(const Directory &dir, int size, int scale);
    static int distance(const Directory &dir, int size, int scale);

    Options m_options;
    QHash<QString, std::shared_ptr<const Theme>> m_themes; // null: no such theme
    std::optional<std::vector<const Theme *>> m_chain;
    QHash<QString, std::optional<QString>> m_answers;
};

} // namespace corvint
