// The update button in the application bar: no space without a newer
// version, the orange button and its dialog with one.
#include "screens/update_button.h"
#include "support/local_http_server.h"
#include "sync/update_check.h"

#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace kestrum;

// Stands in for the desktop's URL opener, so a click on the download button leaves a URL to check
// and starts no browser. QDesktopServices calls open() by its name, so it has to stay a slot.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class UpdateButtonTest : public QObject {
    Q_OBJECT

private:
    LocalHttpServer *m_server = nullptr;
    QByteArray m_feed;

private Q_SLOTS:
    void initTestCase()
    {
        m_server = new LocalHttpServer(this);
        // Reads m_feed when a request arrives, not now, so each test sets its feed text before it
        // builds a button.
        m_server->handler = [this](const HttpRequest &) { return HttpResponse{200, m_feed}; };
        qputenv("KESTRUM_DOWNLOAD_URL", m_server->address().toString().toUtf8());
        UpdateCheck::setTimeout(std::chrono::milliseconds(400));
    }

    // Qt Test runs this before each test function. All of them ask about the same product, so an
    // earlier answer must not serve a later test.
    void init() { UpdateCheck::initChecksByProduct(); }

    void noNewerVersionTakesNoSpace()
    {
        m_feed = "1.0.3";
        QWidget bar;
        auto *button = new UpdateButton(QStringLiteral("kestrum"), &bar);
        bar.show();
        // Waiting for the request first keeps the hidden check from passing merely because nothing
        // has been asked yet.
        QTRY_COMPARE(m_server->requestCount > 0, true);
        // A button that stays hidden gives no signal to wait for, so the reply gets a fixed time
        // to take effect.
        QTest::qWait(50);
        QVERIFY(button->isHidden());
    }

    void newerVersionShowsTheButtonAndDialog()
    {
        // The feed ends in a newline here, yet version() must come out as plain "1.0.4".
        m_feed = "1.0.4\n";
        QWidget bar;
        auto *button = new UpdateButton(QStringLiteral("kestrum"), &bar);
        bar.show();
        QTRY_VERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("Update"));
        QCOMPARE(button->version(), QStringLiteral("1.0.4"));

        QDialog *dialog = button->showUpdateDialog();
        QVERIFY(dialog->isModal());
        const QString message = dialog->findChild<QLabel *>(QStringLiteral("dialogText"))->text();
        QVERIFY(message.startsWith(QStringLiteral("Version 1.0.4 is ready (you have 1.0.3).")));
        auto *download = dialog->findChild<QPushButton *>(QStringLiteral("downloadButton"));
        auto *later = dialog->findChild<QPushButton *>(QStringLiteral("laterButton"));
        QCOMPARE(download->text(), QStringLiteral("Download update"));
        QCOMPARE(later->text(), QStringLiteral("Later"));

        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        // Turns null when the dialog is destroyed, so the wait below asks for its deletion and not
        // just for its closing.
        QPointer<QDialog> watched(dialog);
        QTest::mouseClick(download, Qt::LeftButton);
        QTRY_VERIFY(!watched);
        // Unset while the catcher still lives, as the handler is a local object of this test.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(catcher.opened.size(), 1);
        QCOMPARE(catcher.opened.first().path(), QStringLiteral("/downloads/kestrum-setup.exe"));
    }

    // A theme or language change makes the application bar, and the button
    // with it, anew while the dialog stays open over the window.
    void theDialogStillDownloadsOnceItsButtonIsGone()
    {
        m_feed = "1.0.4";
        QWidget window;
        QPointer<UpdateButton> button = new UpdateButton(QStringLiteral("kestrum"), &window);
        window.show();
        QTRY_VERIFY(!button->version().isEmpty());
        QPointer<QDialog> dialog = button->showUpdateDialog();
        // Were the dialog a child of the button, it would die here too and the next check would
        // fail.
        delete button.data();
        QVERIFY(dialog);

        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("downloadButton")), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(catcher.opened.size(), 1);
        QCOMPARE(catcher.opened.first().path(), QStringLiteral("/downloads/kestrum-setup.exe"));
    }

    void barsBuiltManyTimesAskOnce()
    {
        m_feed = "1.0.4";
        // Drops the requests counted in earlier tests, so the final count covers this loop alone.
        m_server->requestCount = 0;
        for (int i = 0; i < 10; ++i) {
            QWidget bar;
            auto *button = new UpdateButton(QStringLiteral("kestrum"), &bar);
            // Each bar gets its version before it is destroyed, so ten buttons must all be served
            // by the first one's request.
            QTRY_VERIFY(!button->version().isEmpty());
        }
        QCOMPARE(m_server->requestCount, 1);
    }
};

QTEST_MAIN(UpdateButtonTest)
#include "tst_update_button.moc"
