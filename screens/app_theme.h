// The light and dark themes: a colour scheme grown from the brand's seed
// colour, the screen background, the status colours, the Qt palette and the
// one style sheet that gives cards, buttons and fields their shapes.
#pragma once

#include "screens/status_colors.h"

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

namespace kestrum {

// The roles of a colour scheme that the screens use.
struct ColorScheme {
    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor outline;
    QColor outlineVariant;
    QColor inverseSurface;
    QColor onInverseSurface;

    // Every role from the seed's tonal palettes for the brightness.
    static ColorScheme fromSeed(const QColor &seed, bool dark);
};

struct AppTheme {
    ColorScheme scheme;
    QColor background;
    StatusColors status;
    QPalette palette;
    QString styleSheet;

    bool dark() const { return scheme.dark; }

    // The theme put on the widget or its nearest ancestor by mark(), or
    // null. Painting code that has a widget at hand uses of().
    static const AppTheme *markedOn(const QWidget *widget);
    // The marked theme, else the one applied last, else the light one.
    static const AppTheme &of(const QWidget *widget);
    // The theme applied last (the light one before any).
    static const AppTheme &current();

    // Makes the theme the one in force for the widget and its descendants.
    void mark(QWidget *widget) const;
    // Puts the palette and style sheet on the whole application and, when
    // another theme was in force, says so through ThemeChanges.
    void apply() const;
};

// The theme shared by both brightnesses, from its scheme, its screen
// background and its status colours.
AppTheme buildAppTheme(const ColorScheme &scheme, const QColor &background, const StatusColors &status);

// The application's two themes, built once.
const AppTheme &lightAppTheme();
const AppTheme &darkAppTheme();

// A colour at the given opacity (0 to 1).
QColor withOpacity(const QColor &colour, double opacity);

// The fixed sizes of the theme's text styles, in logical pixels.
namespace TextStyle {
inline constexpr int titleLarge = 22;
inline constexpr int titleMedium = 16;
inline constexpr int bodyLarge = 16;
inline constexpr int bodyMedium = 14;
inline constexpr int labelLarge = 14;
inline constexpr int labelMedium = 12;
inline constexpr int labelSmall = 11;
} // namespace TextStyle

} // namespace kestrum
