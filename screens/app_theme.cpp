/*
 * Grows a colour scheme from one seed colour and turns it into a Qt palette and a style sheet. The
 * seed is taken apart in CIE L*C*h, and the roles are tones at fixed lightnesses, their chroma cut
 * where sRGB cannot show it. The light and dark themes pin some roles before buildAppTheme runs,
 * so palette and sheet both follow the pinned values. A theme is put in force for a widget subtree
 * by mark or for the whole application by apply; both keep only its address, so the theme must
 * outlive that use.
 */
#include "screens/app_theme.h"

#include "screens/theme_changes.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

#include <array>
#include <cmath>

namespace kestrum {

namespace {

// Tonal palettes in CIE L*C*h: a tone is the lightness L* (0 black, 100
// white) at the palette's hue and chroma, with the chroma lowered until the
// colour fits in sRGB.
struct Lch {
    double lightness;
    // Distance from grey: 0 is a pure grey, and how far it can go within sRGB depends on lightness
    // and hue.
    double chroma;
    double hue; // radians
};

// The D65 white of sRGB in XYZ, scaled to Y = 1. Each row of the matrix in lchOf adds up to one of
// these values, so white comes out with lightness 100 and practically no chroma.
constexpr double whiteX = 0.95047, whiteY = 1.0, whiteZ = 1.08883;

// Undoes the sRGB transfer curve for a channel in 0..1, since the XYZ matrix holds for linear
// light only: 0.5 becomes about 0.214.
double linearFromGamma(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The inverse of linearFromGamma; its limit is the other one carried over, 0.04045 / 12.92 =
// 0.0031308.
double gammaFromLinear(double c)
{
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// The cube root gives way to a straight line near black, where its slope would grow without bound.
// For 0 the line gives 16 / 116, which lchOf turns into lightness 116 * 16 / 116 - 16 = 0.
double labF(double t)
{
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16) / 116;
}

double labFInverse(double t)
{
    // The limit applies to labF's input, so the cube is tested rather than t itself.
    const double cube = t * t * t;
    return cube > 216.0 / 24389.0 ? cube : (116 * t - 16) / (24389.0 / 27.0);
}

Lch lchOf(const QColor &colour)
{
    const double r = linearFromGamma(colour.redF()), g = linearFromGamma(colour.greenF()),
                 b = linearFromGamma(colour.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / whiteX), fy = labF(y / whiteY), fz = labF(z / whiteZ);
    const double a = 500 * (fx - fy), bb = 200 * (fy - fz);
    // Lightness depends on Y alone, while hue and chroma are the angle and length of (a, bb). For
    // a near-grey the angle is mostly rounding noise, so a seed needs some chroma to give a
    // meaningful hue.
    return {116 * fy - 16, std::hypot(a, bb), std::atan2(bb, a)};
}

// The sRGB channels of an L*C*h colour, possibly outside 0..1.
std::array<double, 3> rgbOf(const Lch &lch)
{
    // Runs lchOf backwards: a = 500 * (fx - fy) gives fx = fy + a / 500, where a is chroma times
    // the cosine of the hue. The result is still linear light, which tone puts through
    // gammaFromLinear.
    const double fy = (lch.lightness + 16) / 116;
    const double fx = fy + lch.chroma * std::cos(lch.hue) / 500;
    const double fz = fy - lch.chroma * std::sin(lch.hue) / 200;
    const double x = whiteX * labFInverse(fx), y = whiteY * labFInverse(fy), z = whiteZ * labFInverse(fz);
    return {3.2404542 * x - 1.5371385 * y - 0.4985314 * z, -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
            0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
}

// Allows 1e-9 of rounding on either side, so that a colour on the very edge of sRGB is not
// refused.
bool inGamut(const std::array<double, 3> &rgb)
{
    for (double c : rgb)
        if (c < -1e-9 || c > 1 + 1e-9)
            return false;
    return true;
}

// Gives the palette's hue at the wanted lightness; the palette's own lightness is ignored. Chroma
// is what yields when the colour does not fit, so the contrast planned between two tones holds.
QColor tone(const Lch &palette, double lightness)
{
    Lch colour{lightness, palette.chroma, palette.hue};
    if (!inGamut(rgbOf(colour))) {
        double low = 0, high = palette.chroma;
        // Halves the range between a chroma that fits and one that does not: from 48 it tries 24,
        // then 36 or 12. Thirty rounds narrow 48 to less than a millionth.
        for (int step = 0; step < 30; ++step) {
            colour.chroma = (low + high) / 2;
            (inGamut(rgbOf(colour)) ? low : high) = colour.chroma;
        }
        // The last chroma tried may lie outside, whereas low has moved only to values that fit. At
        // lightness 100 it stays at or close to 0, which gives white.
        colour.chroma = low;
    }
    const auto rgb = rgbOf(colour);
    // The inner clamp removes what inGamut tolerates, the outer one the rounding of the curve
    // itself, so that fromRgbF gets channels within 0..1.
    const auto channel = [](double c) { return std::clamp(gammaFromLinear(std::clamp(c, 0.0, 1.0)), 0.0, 1.0); };
    return QColor::fromRgbF(float(channel(rgb[0])), float(channel(rgb[1])), float(channel(rgb[2])));
}

QString css(const QColor &colour)
{
    // HexRgb leaves the alpha out, so only an opaque colour may take this form. Others are written
    // with alpha on the 0 to 255 scale, where an opacity of 0.6 becomes 153.
    if (colour.alpha() == 255)
        return colour.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

QColor overlay(const QColor &base, const QColor &layer, double opacity)
{
    return QColor::fromRgbF(float(base.redF() + (layer.redF() - base.redF()) * opacity),
                            float(base.greenF() + (layer.greenF() - base.greenF()) * opacity),
                            float(base.blueF() + (layer.blueF() - base.blueF()) * opacity));
}

QPalette paletteOf(const ColorScheme &scheme, const QColor &background)
{
    QPalette palette;
    const auto setBoth = [&palette](QPalette::ColorRole role, const QColor &colour) {
        palette.setColor(QPalette::Active, role, colour);
        palette.setColor(QPalette::Inactive, role, colour);
    };
    const QColor disabledText = withOpacity(scheme.onSurface, 0.38);
    // The loop gives all three groups the dimmed text colours, and setBoth afterwards restores
    // full strength for Active and Inactive. With the order reversed, enabled text would look
    // disabled too.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::Base, scheme.surface);
        palette.setColor(group, QPalette::AlternateBase, scheme.surfaceContainer);
        palette.setColor(group, QPalette::Button, scheme.surface);
        palette.setColor(group, QPalette::Light, scheme.surfaceContainerHigh);
        palette.setColor(group, QPalette::Midlight, scheme.surfaceContainer);
        palette.setColor(group, QPalette::Mid, scheme.outlineVariant);
        palette.setColor(group, QPalette::Dark, scheme.outline);
        palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
        palette.setColor(group, QPalette::BrightText, scheme.error);
        palette.setColor(group, QPalette::Link, scheme.primary);
        palette.setColor(group, QPalette::LinkVisited, scheme.primary);
        palette.setColor(group, QPalette::ToolTipBase, scheme.inverseSurface);
        palette.setColor(group, QPalette::ToolTipText, scheme.onInverseSurface);
        palette.setColor(group, QPalette::PlaceholderText, scheme.onSurfaceVariant);
        palette.setColor(group, QPalette::WindowText, disabledText);
        palette.setColor(group, QPalette::Text, disabledText);
        palette.setColor(group, QPalette::ButtonText, disabledText);
        palette.setColor(group, QPalette::Highlight, scheme.primary);
        palette.setColor(group, QPalette::HighlightedText, scheme.onPrimary);
    }
    setBoth(QPalette::WindowText, scheme.onSurface);
    setBoth(QPalette::Text, scheme.onSurface);
    setBoth(QPalette::ButtonText, scheme.onSurface);
    return palette;
}

QString styleSheetOf(const ColorScheme &s, const QColor &background)
{
    // These layers stay translucent, so they tint whatever lies beneath, unlike the opaque mixes
    // made by overlay.
    const QString cardBorder = css(withOpacity(s.outlineVariant, 0.6));
    const QString hoverLayer = css(withOpacity(s.onSurface, 0.08));
    const QString pressLayer = css(withOpacity(s.onSurface, 0.12));
    const QString disabledFill = css(withOpacity(s.onSurface, 0.12));
    const QString disabledText = css(withOpacity(s.onSurface, 0.38));
    // Names starting with @ are placeholders filled in below, and kestrum--Card is how a style
    // sheet writes kestrum::Card. Borders, padding and minimum sizes are balanced against each
    // other: an outlined button is 46 + 2 * 1 = 48 high, and with focus 44 + 2 * 2 = 48, its side
    // padding going from 19 to 18, so it does not jump when focused. Change one of these numbers
    // and its partners must follow.
    QString sheet = QStringLiteral(R"(
QMainWindow, kestrum--RootApp, kestrum--PageStack { background: @background; }
kestrum--Card { background: @surface; border: 1px solid @cardBorder; border-radius: 14px; }
QPushButton { min-height: 48px; min-width: 48px; border-radius: 10px; padding: 0px 20px; }
QPushButton[kind="filled"] { background: @primary; color: @onPrimary; border: 2px solid transparent; min-height: 44px;
  padding: 0px 18px; font-weight: 600; }
QPushButton[kind="filled"]:focus { border-color: @onSurface; }
QPushButton[kind="filled"]:hover { background: @filledHover; }
QPushButton[kind="filled"]:pressed { background: @filledPress; }
QPushButton[kind="filled"]:disabled { background: @disabledFill; color: @disabledText; }
QPushButton[kind="tonal"] { background: @secondaryContainer; color: @onSecondaryContainer; border: 2px solid transparent;
  min-height: 44px; padding: 0px 18px; font-weight: 600; }
QPushButton[kind="tonal"]:focus { border-color: @primary; }
QPushButton[kind="tonal"]:hover { background: @tonalHover; }
QPushButton[kind="tonal"]:disabled { background: @disabledFill; color: @disabledText; }
QPushButton[kind="outlined"] { background: transparent; color: @primary; border: 1px solid @outline; min-height: 46px;
  padding: 0px 19px; }
QPushButton[kind="outlined"]:focus { border: 2px solid @primary; min-height: 44px; padding: 0px 18px; }
QPushButton[kind="outlined"]:hover { background: @primaryHover; }
QPushButton[kind="outlined"]:pressed { background: @primaryPress; }
QPushButton[kind="outlined"]:disabled { color: @disabledText; border-color: @disabledFill; }
QPushButton[kind="text"] { background: transparent; color: @primary; border: 2px solid transparent; min-height: 44px;
  padding: 0px 10px; font-weight: 600; }
QPushButton[kind="text"]:focus { border-color: @primary; }
QPushButton[kind="text"]:hover { background: @primaryHover; }
QPushButton[kind="text"]:disabled { color: @disabledText; }
QToolButton[kind="icon"] { background: transparent; border: 2px solid transparent; border-radius: 20px; min-width: 36px;
  min-height: 36px; padding: 0px; }
QToolButton[kind="icon"]:focus { border-color: @primary; }
QToolButton[kind="icon"]:hover { background: @hoverLayer; }
QToolButton[kind="icon"]:pressed { background: @pressLayer; }
QToolButton[kind="icon"]::menu-indicator { image: none; width: 0px; }
QLineEdit, QComboBox, QPlainTextEdit, QTextEdit, QDateEdit, QSpinBox, QDoubleSpinBox {
  background: transparent; color: @onSurface; border: 1px solid @outline; border-radius: 10px;
  selection-background-color: @primary; selection-color: @onPrimary; }
QLineEdit, QComboBox, QDateEdit, QSpinBox, QDoubleSpinBox { min-height: 46px; padding: 0px 12px; }
QPlainTextEdit, QTextEdit { padding: 8px 10px; }
QLineEdit:hover, QComboBox:hover, QPlainTextEdit:hover, QTextEdit:hover { border-color: @onSurface; }
QLineEdit:focus, QComboBox:focus, QPlainTextEdit:focus, QTextEdit:focus, QDateEdit:focus {
  border: 2px solid @primary; padding: 0px 11px; }
QPlainTextEdit:focus, QTextEdit:focus { padding: 7px 9px; }
QLineEdit:disabled, QComboBox:disabled { color: @disabledText; border-color: @disabledFill; }
QComboBox QAbstractItemView { background: @surfaceContainer; color: @onSurface; border: 1px solid @outlineVariant;
  outline: 0px; selection-background-color: @hoverLayer; selection-color: @onSurface; padding: 4px 0px; }
QComboBox QAbstractItemView::item { min-height: 44px; padding: 0px 12px; border: none; }
QComboBox QAbstractItemView::item:selected, QComboBox QAbstractItemView::item:hover { background: @hoverLayer; color: @onSurface; }
QMenu { background: @surfaceContainer; color: @onSurface; border: 1px solid @outlineVariant; padding: 8px 0px;
  menu-scrollable: 1; }
QMenu::item { padding: 0px 24px 0px 12px; min-height: 48px; }
QMenu::item:selected { background: @hoverLayer; }
QMenu::item:disabled { color: @disabledText; }
QMenu::indicator { width: 24px; height: 24px; padding-left: 8px; }
QMenu::separator { height: 1px; background: @outlineVariant; margin: 8px 0px; }
QToolTip { background: @inverseSurface; color: @onInverseSurface; border: none; border-radius: 4px; padding: 4px 8px; }
QScrollArea, QListView, QTableView, QTreeView { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle { background: @scrollHandle; border-radius: 3px; }
QScrollBar::handle:hover { background: @outline; }
QScrollBar::handle:vertical { min-height: 32px; }
QScrollBar::handle:horizontal { min-width: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QLabel[tone="outline"] { color: @outline; }
QLabel[tone="variant"] { color: @onSurfaceVariant; }
QCheckBox, QRadioButton { spacing: 10px; }
QDialog { background: @background; }
)");
    // The order matters, because replacement is by plain text: a name that begins with another
    // must come before it. Were @surface replaced first, @surfaceContainer would turn into
    // something like #ffffffContainer, and that rule would lose its colour. The same holds for
    // @primaryHover and @primary, @outlineVariant and @outline, @onSurfaceVariant and @onSurface.
    const std::vector<std::pair<QString, QString>> values{
        {QStringLiteral("@background"), css(background)},
        {QStringLiteral("@surfaceContainer"), css(s.surfaceContainer)},
        {QStringLiteral("@surface"), css(s.surface)},
        {QStringLiteral("@cardBorder"), cardBorder},
        {QStringLiteral("@onPrimary"), css(s.onPrimary)},
        {QStringLiteral("@primaryHover"), css(withOpacity(s.primary, 0.08))},
        {QStringLiteral("@primaryPress"), css(withOpacity(s.primary, 0.12))},
        {QStringLiteral("@primary"), css(s.primary)},
        {QStringLiteral("@filledHover"), css(overlay(s.primary, s.onPrimary, 0.08))},
        {QStringLiteral("@filledPress"), css(overlay(s.primary, s.onPrimary, 0.12))},
        {QStringLiteral("@tonalHover"), css(overlay(s.secondaryContainer, s.onSecondaryContainer, 0.08))},
        {QStringLiteral("@disabledFill"), disabledFill},
        {QStringLiteral("@disabledText"), disabledText},
        {QStringLiteral("@onSecondaryContainer"), css(s.onSecondaryContainer)},
        {QStringLiteral("@secondaryContainer"), css(s.secondaryContainer)},
        {QStringLiteral("@outlineVariant"), css(s.outlineVariant)},
        {QStringLiteral("@outline"), css(s.outline)},
        {QStringLiteral("@hoverLayer"), hoverLayer},
        {QStringLiteral("@pressLayer"), pressLayer},
        {QStringLiteral("@onSurfaceVariant"), css(s.onSurfaceVariant)},
        {QStringLiteral("@onSurface"), css(s.onSurface)},
        {QStringLiteral("@onInverseSurface"), css(s.onInverseSurface)},
        {QStringLiteral("@inverseSurface"), css(s.inverseSurface)},
        {QStringLiteral("@scrollHandle"), css(withOpacity(s.outline, 0.5))},
    };
    for (const auto &[name, value] : values)
        sheet.replace(name, value);
    return sheet;
}

// Key of the dynamic property holding a theme's address; mark writes it and markedOn reads it
// back, so both must agree on the value type.
const char *const themeProperty = "kestrumTheme";
// The theme apply last put in force, not owned; null until the first call.
const AppTheme *appliedTheme = nullptr;

} // namespace

// Scales the alpha already there instead of replacing it: a colour at 0.5 given 0.5 ends at 0.25.
QColor withOpacity(const QColor &colour, double opacity)
{
    QColor result = colour;
    result.setAlphaF(float(colour.alphaF() * opacity));
    return result;
}

ColorScheme ColorScheme::fromSeed(const QColor &seed, bool dark)
{
    const Lch source = lchOf(seed);
    // The lightness of 0 in these palettes is a filler, as tone supplies its own. The primary
    // chroma is raised to at least 48 so that a dull seed still gives a lively colour; the other
    // palettes take only the seed's hue, and error takes the hue of a fixed red, whatever the
    // seed.
    const Lch primary{0, std::max(source.chroma, 48.0), source.hue};
    const Lch secondary{0, 16, source.hue};
    const Lch neutral{0, 4, source.hue};
    const Lch neutralVariant{0, 8, source.hue};
    const Lch error{0, 60, lchOf(QColor(0xB3, 0x26, 0x1E)).hue};

    ColorScheme s;
    s.dark = dark;
    // A colour and its "on" partner lie far apart in lightness for legible text: primary is 40
    // under 100 here and 80 under 20 in the dark scheme. Containers step away from the surface,
    // darker here (98, 94, 92) and lighter in the dark scheme (6, 12, 17).
    if (!dark) {
        s.primary = tone(primary, 40);
        s.onPrimary = tone(primary, 100);
        s.primaryContainer = tone(primary, 90);
        s.onPrimaryContainer = tone(primary, 10);
        s.secondaryContainer = tone(secondary, 90);
        s.onSecondaryContainer = tone(secondary, 10);
        s.error = tone(error, 40);
        s.onError = tone(error, 100);
        s.surface = tone(neutral, 98);
        s.onSurface = tone(neutral, 10);
        s.onSurfaceVariant = tone(neutralVariant, 30);
        s.surfaceContainer = tone(neutral, 94);
        s.surfaceContainerHigh = tone(neutral, 92);
        s.outline = tone(neutralVariant, 50);
        s.outlineVariant = tone(neutralVariant, 80);
        s.inverseSurface = tone(neutral, 20);
        s.onInverseSurface = tone(neutral, 95);
    } else {
        s.primary = tone(primary, 80);
        s.onPrimary = tone(primary, 20);
        s.primaryContainer = tone(primary, 30);
        s.onPrimaryContainer = tone(primary, 90);
        s.secondaryContainer = tone(secondary, 30);
        s.onSecondaryContainer = tone(secondary, 90);
        s.error = tone(error, 80);
        s.onError = tone(error, 20);
        s.surface = tone(neutral, 6);
        s.onSurface = tone(neutral, 90);
        s.onSurfaceVariant = tone(neutralVariant, 80);
        s.surfaceContainer = tone(neutral, 12);
        s.surfaceContainerHigh = tone(neutral, 17);
        s.outline = tone(neutralVariant, 60);
        s.outlineVariant = tone(neutralVariant, 30);
        s.inverseSurface = tone(neutral, 90);
        s.onInverseSurface = tone(neutral, 20);
    }
    return s;
}

// Palette and sheet are worked out here once and hold finished colours, so a later change to the
// theme's scheme would not reach them. Adjust the scheme before calling this.
AppTheme buildAppTheme(const ColorScheme &scheme, const QColor &background, const StatusColors &status)
{
    AppTheme theme;
    theme.scheme = scheme;
    theme.background = background;
    theme.status = status;
    theme.palette = paletteOf(scheme, background);
    theme.styleSheet = styleSheetOf(scheme, background);
    return theme;
}

namespace {

const QColor brandSeed(0x09, 0x9F, 0xD5);

} // namespace

const AppTheme &lightAppTheme()
{
    // Built on first use and kept at one address for the rest of the run, which mark and apply
    // rely on. Roles not pinned here, such as the containers and outlines, keep their tones from
    // the seed.
    static const AppTheme theme = [] {
        ColorScheme scheme = ColorScheme::fromSeed(brandSeed, false);
        scheme.primary = QColor(0x06, 0x81, 0xAE);
        scheme.onPrimary = QColor(0xFF, 0xFF, 0xFF);
        scheme.error = QColor(0xB4, 0x38, 0x2A);
        scheme.surface = QColor(0xFF, 0xFF, 0xFF);
        scheme.onSurface = QColor(0x0D, 0x1D, 0x23);
        return buildAppTheme(scheme, QColor(0xF4, 0xF9, 0xFB), StatusColors::light());
    }();
    return theme;
}

const AppTheme &darkAppTheme()
{
    static const AppTheme theme = [] {
        ColorScheme scheme = ColorScheme::fromSeed(brandSeed, true);
        // The seed colour itself replaces tone 80 as primary, while onPrimary stays the seed's
        // tone 20.
        scheme.primary = QColor(0x09, 0x9F, 0xD5);
        scheme.error = QColor(0xE5, 0x80, 0x6F);
        return buildAppTheme(scheme, QColor(0x0B, 0x14, 0x18), StatusColors::dark());
    }();
    return theme;
}

const AppTheme *AppTheme::markedOn(const QWidget *widget)
{
    // The nearest mark wins, so a subtree can carry another theme than its surroundings. The walk
    // passes from a dialog to its parent widget as well, and a null widget simply yields null.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant marked = w->property(themeProperty);
        if (marked.isValid())
            return reinterpret_cast<const AppTheme *>(marked.value<quintptr>());
    }
    return nullptr;
}

const AppTheme &AppTheme::of(const QWidget *widget)
{
    if (const AppTheme *theme = markedOn(widget))
        return *theme;
    return current();
}

// Defined beside the theme that carries the sets, so the colour sets
// themselves stand on their own.
const StatusColors &StatusColors::of(const QWidget *widget)
{
    const AppTheme *theme = AppTheme::markedOn(widget);
    return theme ? theme->status : light();
}

const AppTheme &AppTheme::current()
{
    return appliedTheme ? *appliedTheme : lightAppTheme();
}

void AppTheme::mark(QWidget *widget) const
{
    // Stores the address, not a copy, and repaints nothing by itself.
    widget->setProperty(themeProperty, QVariant::fromValue(quintptr(this)));
}

void AppTheme::apply() const
{
    // Themes are compared by address. The first call gets through even for the light theme, which
    // current already reports by then but whose palette and sheet are not yet set.
    if (appliedTheme == this)
        return;
    // Set before the palette and sheet, because widgets react to those at once and may ask current
    // for their colours. The signal comes last, when all three agree.
    appliedTheme = this;
    QApplication::setPalette(palette);
    qApp->setStyleSheet(styleSheet);
    Q_EMIT ThemeChanges::instance().changed();
}

} // namespace kestrum
