#pragma once

#include <QIcon>
#include <QStringList>

// The icon of a folder in the connection tree: the style's standard folder icon, which
// the style looks up in the icon theme first and takes from its own images when no theme
// has one. Reading a theme's index to look is costly (hicolor's lists hundreds of folders),
// and it lay on the first window's way. Where no folder of any theme the lookup may visit
// holds an image of that name, the lookup can only fail: lookAhead() finds that out on a
// worker, from a theme's icon cache where Qt's lookup trusts it and from the file names
// elsewhere, and reads the style's own pictures there for icon().
// Anything less certain (another style, a theme with such an image, a folder that cannot
// be read) leaves the lookup to the style. GUI thread, but themesMayHold.
class FolderIcon final
{
public:
    // Where an icon theme lookup looks: the theme, the theme of last resort, the folders
    // holding themes, and the folders of images outside any theme.
    struct ThemeSearch
    {
        QString theme;
        QString fallbackTheme;
        QStringList themePaths;
        QStringList fallbackPaths;
    };

    // Starts the search of the current icon themes on a worker; the application object
    // must exist. Once only; later calls do nothing.
    static void lookAhead();

    // The folder icon, the same object on every call (the style is asked once).
    static const QIcon &icon();

    // Whether an image whose name starts with prefix may lie in one of the themes of
    // search (with the themes they inherit) or in its fallback folders: false only when
    // none does. Any thread.
    static bool themesMayHold(const ThemeSearch &search, const QString &prefix);

    // The folder icon of Qt's own styles where no theme has one.
    static QIcon styleImages();

    // The search of the application's icon theme lookups as they stand.
    static ThemeSearch currentThemeSearch();
};
