// Not a check but a camera for the translations: with KESTRUM_SCREENSHOTS
// set to a folder it opens the real application window with the sample
// shop in each language of KESTRUM_SCREENSHOT_LANGUAGES (comma-separated;
// by default the right-to-left ones and the Indic ones), light theme, at
// 1280x720 and 800x600, and saves the dashboard, the accounts list, an
// account's page, the account's editor and the receive-payment form.
// scripts/screenshots-languages.sh runs it under Xvfb. With
// KESTRUM_SCREENSHOT_MIXED_NAMES set the sample people get names in several
// scripts, and KESTRUM_SCREENSHOT_THEME=dark takes the dark theme. Without
// KESTRUM_SCREENSHOTS it skips.
#include "core/record_store.h"
#include "core/translations.h"
#include "domain/installment_definition.h"
#include "screens/dashboard_screen.h"
#include "screens/home_shell.h"
#include "screens/page_stack.h"
#include "screens/record_detail_page.h"
#include "screens/record_editor.h"
#include "screens/record_list_model.h"
#include "screens/record_list_screen.h"
#include "screens/root_app.h"
#include "support/fixed_clock.h"
#include "support/screenshots.h"
#include "support/temp_store.h"

#include <QDir>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace kestrum;

class LanguageScreenshots : public QObject {
    Q_OBJECT

private:
    QString m_folder;

    // The window and whatever stands over it.
    void save(QWidget *window, const QString &name)
    {
        QVERIFY(saveScreenshot(window, m_folder, name, ScreenshotArea::WindowOnScreen, 300));
    }

    // Names in Arabic, Cyrillic, Devanagari and Latin script side by side,
    // so a picture shows how each reads inside a line of the other.
    static void giveMixedNames(RecordStore &store)
    {
        const QStringList names{QStringLiteral("\u0623\u062D\u0645\u062F \u062D\u0633\u0646"),
                                QStringLiteral("\u0418\u0432\u0430\u043D \u041F\u0435\u0442\u0440\u043E\u0432"),
                                QStringLiteral("\u0930\u093E\u0939\u0941\u0932 \u0936\u0930\u094D\u092E\u093E"),
                                QStringLiteral("Amina Khan")};
        const QStringList agents{QStringLiteral("Bilal"), QStringLiteral("\u0628\u0644\u0627\u0644")};
        RecordDatabase &data = store.database();
        int i = 0;
        for (const RecordPtr &customer : data.records(QStringLiteral("customers"))) {
            Record renamed = *customer;
            renamed.values.set(QStringLiteral("name"), Value(names[i % names.size()]));
            renamed.values.set(QStringLiteral("guarantor"), Value(names[(i + 1) % names.size()]));
            data.put(renamed);
            ++i;
        }
        i = 0;
        for (const RecordPtr &account : data.records(QStringLiteral("accounts"))) {
            Record changed = *account;
            changed.values.set(QStringLiteral("agent"), Value(agents[i % agents.size()]));
            if (i == 0)
                changed.values.set(QStringLiteral("item"), Value(QStringLiteral("iPhone 13 128GB")));
            data.put(changed);
            ++i;
        }
        awaitTask(store.persist());
    }

    static void scrollDown(QWidget *page)
    {
        for (QScrollArea *area : page->findChildren<QScrollArea *>())
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = screenshotFolder();
        if (m_folder.isEmpty())
            QSKIP("KESTRUM_SCREENSHOTS is not set");
    }

    void shoot_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        QString languages = qEnvironmentVariable("KESTRUM_SCREENSHOT_LANGUAGES");
        if (languages.isEmpty())
            languages = QStringLiteral("ar,ur,hi,bn");
        for (const QString &language : languages.split(QLatin1Char(','), Qt::SkipEmptyParts))
            for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
                const QString tag = QStringLiteral("%1-%2x%3").arg(language).arg(size.width()).arg(size.height());
                QTest::newRow(qPrintable(tag)) << size << language;
            }
    }

    void shoot()
    {
        QFETCH(QSize, size);
        QFETCH(QString, language);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        FixedClock clock(QDate(2025, 7, 15));

        TempStore temp(installmentAppDefinition());
        awaitTask(temp.store().load());
        awaitTask(Translations::setLanguage(language));
        qputenv("KESTRUM_THEME", qEnvironmentVariable("KESTRUM_SCREENSHOT_THEME", QStringLiteral("light")).toLatin1());
        RootApp root(temp.store());
        root.resize(size);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        HomeShell *shell = root.shell();
        QVERIFY(shell);
        save(&root, tag + QStringLiteral("-1-welcome"));

        auto *dashboard = qobject_cast<DashboardScreen *>(shell->page());
        QVERIFY(dashboard);
        auto *sample = dashboard->findChild<QPushButton *>(QStringLiteral("sampleDataButton"));
        QVERIFY(sample);
        QTest::mouseClick(sample, Qt::LeftButton);
        QTRY_VERIFY(!temp.store().database().table(QStringLiteral("accounts")).isEmpty());
        QTRY_VERIFY(!qobject_cast<DashboardScreen *>(shell->page())->welcomeBlock());
        if (qEnvironmentVariableIsSet("KESTRUM_SCREENSHOT_MIXED_NAMES"))
            giveMixedNames(temp.store());
        save(&root, tag + QStringLiteral("-2-dashboard"));

        shell->setSelectedIndex(1);
        save(&root, tag + QStringLiteral("-3-customers"));
        shell->setSelectedIndex(2);
        auto *list = qobject_cast<RecordListScreen *>(shell->page());
        QVERIFY(list);
        save(&root, tag + QStringLiteral("-4-accounts"));

        // The first account's page, top and bottom.
        const QModelIndex first = list->model()->index(0, 0);
        const QRect rect = list->listView()->visualRect(first);
        QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, {}, rect.center());
        QTRY_VERIFY(qobject_cast<RecordDetailPage *>(root.pageStack()->top()));
        auto *page = qobject_cast<RecordDetailPage *>(root.pageStack()->top());
        save(&root, tag + QStringLiteral("-5-account"));
        scrollDown(page);
        save(&root, tag + QStringLiteral("-6-account-bottom"));

        // The account's editor.
        QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("editButton")), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<RecordEditor *>(root.pageStack()->top()));
        auto *editor = qobject_cast<RecordEditor *>(root.pageStack()->top());
        save(&root, tag + QStringLiteral("-7-editor"));
        scrollDown(editor);
        save(&root, tag + QStringLiteral("-8-editor-bottom"));
        root.hide();
    }
};

QTEST_MAIN(LanguageScreenshots)
#include "tst_language_screenshots.moc"
