// Not a check but a camera: with KESTRUM_SCREENSHOTS set to a folder it
// opens the real application window at two sizes, in English and Arabic,
// light and dark, and saves pictures of the dashboard (empty and with the
// sample data), the accounts list with a search and a filter, and the
// drawer; and an account page and the editor with an error banner while
// the system switches from light to dark and back. scripts/screenshots-frame.sh
// runs it under Xvfb. Without the variable it skips.
#include "core/record_store.h"
#include "core/store_error.h"
#include "core/translations.h"
#include "domain/installment_definition.h"
#include "screens/dashboard_screen.h"
#include "screens/home_shell.h"
#include "screens/language_menu_button.h"
#include "screens/main_app_bar.h"
#include "screens/page_stack.h"
#include "screens/record_detail_page.h"
#include "screens/record_editor.h"
#include "screens/record_list_screen.h"
#include "screens/root_app.h"
#include "screens/theme_watcher.h"
#include "support/screenshots.h"
#include "support/temp_store.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace kestrum;

class Screenshots : public QObject {
    Q_OBJECT

private:
    // Set once before the first test and used for every picture. It is empty when no folder was
    // asked for, and then the whole run is skipped.
    QString m_folder;

    void save(QWidget *window, const QString &name)
    {
        // QVERIFY leaves only this helper when it fails. The failure is recorded, but the calling
        // test goes on to its next picture.
        QVERIFY(saveScreenshot(window, m_folder, name, ScreenshotArea::Window, 250));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = screenshotFolder();
        // A skip in initTestCase skips the test functions of the whole class, so none of them has
        // to check the folder again.
        if (m_folder.isEmpty())
            QSKIP("KESTRUM_SCREENSHOTS is not set");
    }

    void shoot_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("theme");
        // Three sizes, two languages and two themes give twelve rows.
        for (const QSize size : {QSize(1280, 720), QSize(1024, 700), QSize(800, 600)})
            for (const QString &language : {QStringLiteral("en"), QStringLiteral("ar")})
                for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
                    // Gives for example "1280x720-en-light". The last arg() fills %3 and %4 in one
                    // step.
                    const QString tag = QStringLiteral("%1x%2-%3-%4")
                                            .arg(size.width())
                                            .arg(size.height())
                                            .arg(language, theme);
                    QTest::newRow(qPrintable(tag)) << size << language << theme;
                }
    }

    void shoot()
    {
        QFETCH(QSize, size);
        QFETCH(QString, language);
        QFETCH(QString, theme);
        // The row's name also begins the file names, so pictures of different rows do not
        // overwrite each other.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());

        TempStore temp(installmentAppDefinition());
        awaitTask(temp.store().load());
        awaitTask(Translations::setLanguage(language));
        // Language and theme are both set before the window is made, so it comes up in its final
        // look without a rebuild.
        qputenv("KESTRUM_THEME", theme.toLatin1());
        RootApp root(temp.store());
        root.resize(size);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        HomeShell *shell = root.shell();
        QVERIFY(shell);
        // Has to be taken before the sample data is added; the dashboard is empty only until then.
        save(&root, tag + QStringLiteral("-dashboard-empty"));

        auto *dashboard = qobject_cast<DashboardScreen *>(shell->page());
        QVERIFY(dashboard);
        auto *sample = dashboard->findChild<QPushButton *>(QStringLiteral("sampleDataButton"));
        QVERIFY(sample);
        QTest::mouseClick(sample, Qt::LeftButton);
        // The click only starts the adding, so the test waits until the accounts are in the store.
        QTRY_VERIFY(!temp.store().database().table(QStringLiteral("accounts")).isEmpty());
        // The page is asked for again at each try, as it may have been replaced since the click.
        // The dashboard is ready for its picture once its welcome block is gone.
        QTRY_VERIFY(!qobject_cast<DashboardScreen *>(shell->page())->welcomeBlock());
        save(&root, tag + QStringLiteral("-dashboard-sample"));

        shell->setSelectedIndex(2);
        auto *list = qobject_cast<RecordListScreen *>(shell->page());
        QVERIFY(list);
        save(&root, tag + QStringLiteral("-accounts"));
        QTest::keyClicks(list->searchField(), QStringLiteral("a"));
        list->filterBox()->setCurrentIndex(1);
        // Setting the index from code does not emit the box's activated signal, so the filter
        // handler is called by hand with the value chosen.
        list->onFilterChanged(list->filterBox()->currentData().toString());
        save(&root, tag + QStringLiteral("-accounts-search-filter"));

        // The menu is pictured at the widest size only, which makes four pictures: two languages
        // by two themes.
        if (size.width() == 1280) {
            // The language menu is a window of its own: take the screen where
            // the main window stands.
            LanguageMenuButton *languages = shell->appBar()->languageButton();
            QTest::mouseClick(languages, Qt::LeftButton);
            QMenu *menu = languages->languageMenu();
            QTRY_VERIFY(menu->isVisible());
            // Visible does not yet mean drawn, so the menu gets a moment before the screen is
            // read.
            QTest::qWait(250);
            // Grabbing the screen needs the window's place in screen coordinates, hence the
            // mapping of its top left corner.
            const QRect area(root.mapToGlobal(QPoint(0, 0)), root.size());
            const QPixmap picture = root.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
            QVERIFY(picture.save(m_folder + QLatin1Char('/') + tag + QStringLiteral("-language-menu.png")));
            menu->hide();
        }

        // The drawer belongs to the narrow layout, so the shell itself decides whether there is
        // one to open.
        if (!shell->isWide()) {
            shell->openDrawer();
            save(&root, tag + QStringLiteral("-drawer"));
        }
        root.hide();
    }

    // The pages stay open while the system changes between light and dark.
    void liveThemeSwitch()
    {
        TempStore temp(installmentAppDefinition());
        awaitTask(temp.store().load());
        awaitTask(Translations::setLanguage(QStringLiteral("en")));
        // Added through the store and not by a click, before the window exists, so there is an
        // account to open from the start.
        awaitTask(temp.store().addSampleData());
        qputenv("KESTRUM_THEME", "light");
        RootApp root(temp.store());
        root.resize(1280, 720);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        const std::vector<RecordPtr> accounts = temp.store().database().records(QStringLiteral("accounts"));
        QVERIFY(!accounts.empty());
        auto *page = new RecordDetailPage(temp.store(), QStringLiteral("accounts"), accounts.front()->id);
        root.pageStack()->push(page);
        const TableDefinition &table = temp.store().appDefinition().table(QStringLiteral("accounts"));
        // The editor starts from the account's own values, but its save action always fails, which
        // is how the error banner gets into the picture.
        auto *editor = new RecordEditor(QStringLiteral("Edit account"), QStringLiteral("Save"), temp.store(),
                                        table.fields, accounts.front()->values, [](ValueMap) -> QCoro::Task<> {
                                            // The co_return behind the throw is never reached, yet
                                            // it makes the lambda a coroutine. Without it the
                                            // error would leave the call itself and not the task
                                            // that the editor awaits.
                                            throw StoreError(QStringLiteral("Could not save the account."));
                                            co_return;
                                        });
        root.pageStack()->push(editor);
        // Run once before the first picture, so the banner is already up and has to live through
        // both theme changes.
        awaitTask(editor->save());
        // Brings each of the two open pages to the front in turn without closing either, so the
        // same widgets are pictured in the three steps. Step "1-light" gives live-1-light-account
        // and live-1-light-editor.
        const auto shootBoth = [&](const QString &step) {
            root.pageStack()->setCurrentWidget(page);
            save(&root, QStringLiteral("live-%1-account").arg(step));
            root.pageStack()->setCurrentWidget(editor);
            save(&root, QStringLiteral("live-%1-editor").arg(step));
        };
        shootBoth(QStringLiteral("1-light"));
        Q_EMIT root.themeWatcher()->darkChanged(true);
        shootBoth(QStringLiteral("2-dark"));
        Q_EMIT root.themeWatcher()->darkChanged(false);
        shootBoth(QStringLiteral("3-light"));
        qunsetenv("KESTRUM_THEME");
        root.hide();
    }
};

QTEST_MAIN(Screenshots)
#include "tst_screenshots.moc"
