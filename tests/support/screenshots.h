// Pictures the screenshot tests take for people to look at: saved in the
// folder that KESTRUM_SCREENSHOTS names, never compared.
#pragma once

#include <QString>

class QWidget;

namespace kestrum {

// The folder KESTRUM_SCREENSHOTS names, made if missing; empty when the
// variable is not set (the tests then skip or take no pictures).
QString screenshotFolder();

// How much of the screen a picture takes.
enum class ScreenshotArea {
    Window,        // the window alone
    WindowOnScreen // the window's place on its screen, with whatever stands over it (dialogs, menus)
};

// After a pause that lets painting settle, saves a picture of the window as
// folder/name.png; false when it cannot be written.
bool saveScreenshot(QWidget *window, const QString &folder, const QString &name, ScreenshotArea area,
                    int pauseMs);

} // namespace kestrum
