/*
 * Reads the target folder from the environment and saves screen grabs of a window there as PNG
 * files.
 */
#include "support/screenshots.h"

#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace kestrum {

QString screenshotFolder()
{
    const QString folder = qEnvironmentVariable("KESTRUM_SCREENSHOTS");
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    return folder;
}

bool saveScreenshot(QWidget *window, const QString &folder, const QString &name, ScreenshotArea area, int pauseMs)
{
    // Unlike a plain sleep, qWait keeps events running, so pending paints are handled.
    QTest::qWait(pauseMs);
    QPixmap picture;
    if (area == ScreenshotArea::Window) {
        picture = window->screen()->grabWindow(window->winId());
    } else {
        const QPoint origin = window->mapToGlobal(QPoint(0, 0));
        // Window 0 means the whole screen, cut here to the window's rectangle.
        picture = window->screen()->grabWindow(0, origin.x(), origin.y(), window->width(), window->height());
    }
    return picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace kestrum
