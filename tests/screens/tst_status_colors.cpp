/*
 * Checks the colours a widget takes from its theme and the icons drawn from a font.
 * StatusColors::of() is asked for plain, parented and null widgets, and mark() on a window decides
 * what the widgets below it get. Blending, the fixed theme colours and the painted border of a
 * banner are compared with known values or with each other. The icon tests look names up in
 * IconFont and compare the result with what text shaping makes of the same name.
 */
#include "screens/status_colors.h"

#include "screens/app_theme.h"
#include "screens/icon_font.h"
#include "screens/message_banner.h"

#include <QApplication>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QTest>

using namespace kestrum;

class TestStatusColors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aWidgetWithoutThemeGetsTheLightSet()
    {
        QWidget widget;
        const StatusColors &colors = StatusColors::of(&widget);
        QCOMPARE(colors.success, QColor(0x0F, 0x7A, 0x4D));
        QCOMPARE(colors.danger, QColor(0xB4, 0x38, 0x2A));
        QCOMPARE(colors.warning, QColor(0x8A, 0x5A, 0x00));
        QCOMPARE(colors.info, QColor(0x06, 0x73, 0x9B));
        // A null widget is allowed and gets the light set, like a widget whose window was never
        // marked.
        QCOMPARE(StatusColors::of(nullptr), StatusColors::light());
    }

    void aWidgetGetsTheSetOfItsTheme()
    {
        QWidget window;
        // Declared after its parent, so it is destroyed first; the other way round the window
        // would delete an object that lives on the stack.
        QWidget child(&window);
        darkAppTheme().mark(&window);
        QCOMPARE(StatusColors::of(&child).danger, QColor(0xFF, 0x8A, 0x7A));
        // A second mark replaces the first, and the child sees it at the next of() call without
        // being marked itself.
        lightAppTheme().mark(&window);
        QCOMPARE(StatusColors::of(&child).danger, QColor(0xB4, 0x38, 0x2A));
    }

    void lerpBlendsTowardsTheOtherSet_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("withOther");
        QTest::addColumn<QColor>("success");
        QTest::newRow("t = 0") << 0.0 << true << QColor(0x0F, 0x7A, 0x4D);
        QTest::newRow("t = 1") << 1.0 << true << QColor(0x4A, 0xDE, 0x9A);
        // Dividing by 510 takes the mean and scales it to 0..1 in one step: red is (15 + 74) / 510
        // = 44.5 / 255.
        QTest::newRow("t = 0.5") << 0.5 << true
                                 << QColor::fromRgbF((0x0F + 0x4A) / 510.0f, (0x7A + 0xDE) / 510.0f, (0x4D + 0x9A) / 510.0f);
        // Without another set to blend with, t has no effect: even 0.7 leaves the light colour as
        // it was.
        QTest::newRow("no other set") << 0.7 << false << QColor(0x0F, 0x7A, 0x4D);
    }

    void lerpBlendsTowardsTheOtherSet()
    {
        QFETCH(double, t);
        QFETCH(bool, withOther);
        QFETCH(QColor, success);
        const StatusColors blended = StatusColors::light().lerp(withOther ? &StatusColors::dark() : nullptr, t);
        // Compared at 8 bits per channel: QColor keeps 16 bits and its == would also see rounding
        // differences in the lower ones.
        QCOMPARE(blended.success.rgba(), success.rgba());
        // The rows name only the success colour; at the far end the whole set can be compared,
        // which covers the other colours too.
        if (t == 1.0 && withOther)
            QVERIFY(blended == StatusColors::dark());
    }

    void theThemesCarryTheirColours()
    {
        const AppTheme &light = lightAppTheme();
        const AppTheme &dark = darkAppTheme();
        QVERIFY(!light.dark());
        QVERIFY(dark.dark());
        QCOMPARE(light.scheme.primary, QColor(0x06, 0x81, 0xAE));
        QCOMPARE(light.scheme.surface, QColor(0xFF, 0xFF, 0xFF));
        QCOMPARE(light.background, QColor(0xF4, 0xF9, 0xFB));
        QCOMPARE(dark.scheme.primary, QColor(0x09, 0x9F, 0xD5));
        QCOMPARE(dark.background, QColor(0x0B, 0x14, 0x18));
        QCOMPARE(dark.scheme.error, QColor(0xE5, 0x80, 0x6F));
        // The Qt palette must repeat the theme's own colours, as widgets that know nothing of the
        // theme paint from it.
        QCOMPARE(light.palette.color(QPalette::Window), light.background);
        QCOMPARE(dark.palette.color(QPalette::Text), dark.scheme.onSurface);
        // The seed's scheme is dark on dark: light text over dark surfaces.
        QVERIFY(dark.scheme.onSurface.lightnessF() > dark.scheme.surface.lightnessF());
        QVERIFY(light.scheme.onSurface.lightnessF() < light.scheme.surface.lightnessF());
    }

    void theBannerUsesTheDangerColourOfItsTheme()
    {
        // Paints a banner under the given theme and returns a pixel of its border. The window is
        // marked before the banner is built, so the banner finds its theme from the start.
        const auto borderOf = [](const AppTheme &theme) {
            QWidget window;
            theme.mark(&window);
            MessageBanner banner(QStringLiteral("Could not save."), &window);
            banner.resize(400, 60);
            const QImage picture = banner.grab().toImage();
            // The middle of the top row keeps clear of the corners. The picture's own width is
            // used because grab() scales with the device pixel ratio and may give more than 400
            // pixels.
            return picture.pixelColor(picture.width() / 2, 0);
        };
        const QColor light = borderOf(lightAppTheme());
        const QColor dark = borderOf(darkAppTheme());
        // Both red; the dark theme's danger (#FF8A7A) is the lighter one.
        QVERIFY(light.red() > light.green() + 40);
        QVERIFY(dark.red() > dark.green() + 40);
        // Green tells the two reds apart: the danger colours have 56 (0x38) in the light set and
        // 138 (0x8A) in the dark one.
        QVERIFY(dark.green() > light.green());
    }

    void iconNamesMapToGlyphs()
    {
        QVERIFY(IconFont::codepoint(QStringLiteral("settings")) != 0);
        // The outlined spellings share the codepoint of the plain name, while an unknown name
        // gives 0 instead of some fallback icon.
        QCOMPARE(IconFont::codepoint(QStringLiteral("settings_outlined")), IconFont::codepoint(QStringLiteral("settings")));
        QCOMPARE(IconFont::codepoint(QStringLiteral("person_outline")), IconFont::codepoint(QStringLiteral("person")));
        QCOMPARE(IconFont::codepoint(QStringLiteral("no_such_icon")), char32_t(0));
    }

    // The font also draws each icon from its name (a ligature): the glyph of
    // the name and the glyph of the codepoint must be one and the same.
    void everyCodepointIsTheGlyphOfItsName()
    {
        if (!IconFont::available())
            QSKIP("the icon font is not among the assets");
        const QRawFont raw = QRawFont::fromFont(IconFont::font(24));
        for (const QString &name : IconFont::names()) {
            // QTextLayout shapes the text and so applies ligatures; glyphRuns() has something to
            // return only after a line was laid out.
            QTextLayout layout(name, IconFont::font(24));
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            // One glyph for the whole name means the ligature was found. Without it "settings"
            // would come out as eight letters.
            QVERIFY2(runs.size() == 1 && runs.first().glyphIndexes().size() == 1, qPrintable(name));
            const QString glyph = IconFont::glyph(name);
            // This lookup goes through the font's character map without shaping, so it finds the
            // glyph independently of the ligature.
            QList<quint32> indexes = raw.glyphIndexesForString(glyph);
            QVERIFY2(indexes.size() == 1, qPrintable(name));
            QCOMPARE(indexes.first(), runs.first().glyphIndexes().first());
        }
    }
};

QTEST_MAIN(TestStatusColors)
#include "tst_status_colors.moc"
