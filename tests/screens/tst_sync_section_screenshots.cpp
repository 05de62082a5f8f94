// Not a check but a camera: with KESTRUM_SCREENSHOTS set to a folder it
// saves pictures of the sync section's three faces (off with an error, on,
// syncing) and of the password dialog, in English and Arabic, light and
// dark. Run it under Xvfb with QT_QPA_PLATFORM=xcb. Without the variable it
// skips.
#include "core/record_store.h"
#include "core/translations.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/sync_password_dialog.h"
#include "screens/sync_section.h"
#include "support/fake_sync_engine.h"
#include "support/screenshots.h"
#include "support/temp_store.h"
#include "support/test_definition.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

using namespace kestrum;

// Takes one SyncSection through its states for each language and brightness and saves a picture of
// each. The fake engine's fields are set by hand and reach the page only through build(), so the
// order is to set the fields, build, then save. The syncing picture differs: a run started through
// the store's callback is held open by a timer while the picture is taken. The dialog comes last
// and is read from the screen itself.
class SyncSectionScreenshots : public QObject {
    Q_OBJECT

private:
    QString m_folder;

    void save(QWidget *window, const QString &name)
    {
        // A failed check here returns from save() alone, so the row fails but its later pictures
        // are still attempted.
        QVERIFY(saveScreenshot(window, m_folder, name, ScreenshotArea::Window, 200));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = screenshotFolder();
        // A skip in initTestCase() skips the test functions too, so shoot() can rely on a folder
        // being set.
        if (m_folder.isEmpty())
            QSKIP("KESTRUM_SCREENSHOTS is not set");
        loadApplicationFonts();
    }

    void shoot_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        // The tags, such as "en-light" and "ar-dark", also become the first part of the picture
        // names.
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("ar")})
            for (const bool dark : {false, true})
                QTest::newRow(qPrintable(language + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"))))
                    << language << dark;
    }

    void shoot()
    {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        TempStore temp(testDefinition());
        awaitTask(temp.store().load());
        awaitTask(Translations::setLanguage(language));
        // Direction and font belong to the whole application, so each row sets them anew instead
        // of inheriting the previous row's.
        QGuiApplication::setLayoutDirection(language == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        QApplication::setFont(applicationFont(language));
        const AppTheme &theme = dark ? darkAppTheme() : lightAppTheme();
        theme.apply();
        FakeSyncEngine *sync = installFakeSyncEngine(temp.store());

        // Declared after temp, so the page and its section are destroyed before the store they
        // use.
        QWidget page;
        theme.mark(&page);
        page.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(24, 24, 24, 24);
        auto *section = new SyncSection(temp.store(), &page);
        layout->addWidget(section);
        layout->addStretch(1);
        page.resize(720, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        sync->error = QStringLiteral(
            "The sync password was changed on another device. Turn sync on again with the new password.");
        section->build();
        save(&page, tag + QStringLiteral("-off-error"));

        sync->on = true;
        sync->error.reset();
        sync->last = QDateTime(QDate(2026, 3, 14), QTime(9, 5));
        section->build();
        save(&page, tag + QStringLiteral("-on"));

        QTimer gate;
        gate.setSingleShot(true);
        // The coroutine reads gate through the lambda's capture, so both the callable kept in
        // onRun and the timer must outlive the run.
        sync->onRun = [&gate](StoreSyncAdapter &) -> QCoro::Task<int> {
            co_await qCoro(&gate, &QTimer::timeout);
            co_return 0;
        };
        temp.store().syncNowCallback()();
        save(&page, tag + QStringLiteral("-syncing"));
        // The timer has not been started until now, which kept the run waiting; a zero timeout
        // fires once the next line turns the event loop.
        gate.start(0);
        QTRY_VERIFY(!temp.store().syncing());

        sync->on = false;
        sync->last.reset();
        section->build();
        save(&page, tag + QStringLiteral("-off"));
        section->turnOn();
        SyncPasswordDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = section->findChild<SyncPasswordDialog *>()) && dialog->isVisible());
        QTest::keyClicks(dialog->field(), QStringLiteral("secret12"));
        QTest::qWait(200);
        // The picture takes in 20 pixels around the dialog, so a 400 pixel wide dialog gives one
        // 440 wide.
        const QPixmap picture = dialog->screen()->grabWindow(0, dialog->x() - 20, dialog->y() - 20,
                                                             dialog->width() + 40, dialog->height() + 40);
        QVERIFY(picture.save(m_folder + QLatin1Char('/') + tag + QStringLiteral("-dialog.png")));
        dialog->reject();
        // Waits for the dialog to be gone before the section and the page are destroyed.
        QTRY_VERIFY(!section->findChild<SyncPasswordDialog *>());
    }
};

QTEST_MAIN(SyncSectionScreenshots)
#include "tst_sync_section_screenshots.moc"
