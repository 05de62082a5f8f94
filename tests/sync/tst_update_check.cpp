// The update check against a local feed: which published versions count as
// newer, what the feed's text may look like, and the failures that all mean
// "no newer version".
#include "support/local_http_server.h"
#include "support/temp_store.h"
#include "sync/update_check.h"

#include <QtTest>

using namespace kestrum;

// Runs the update check against a server on this machine that replies with whatever the running
// test put into m_answer. initTestCase points the download address at that server, and init resets
// the replies, the logged paths and the check's own memory before each test row. A test then sets
// the reply, awaits newerVersion and compares the result. Paths under /moved/ are answered from
// m_moved, so a redirect that was followed would show in the result as well as in m_askedPaths.
class UpdateCheckTest : public QObject {
    Q_OBJECT

private:
    LocalHttpServer *m_server = nullptr;
    HttpResponse m_answer;
    QHash<QString, HttpResponse> m_moved;
    QString m_askedPath;
    QStringList m_askedPaths;

private Q_SLOTS:
    void initTestCase()
    {
        // The test object is the parent and deletes the server.
        m_server = new LocalHttpServer(this);
        m_server->handler = [this](const HttpRequest &request) {
            m_askedPath = request.path;
            m_askedPaths.append(request.path);
            // A moved path that no test registered gets a 404 and not m_answer, so it cannot pass
            // for the feed.
            if (request.path.startsWith(QLatin1String("/moved/")))
                return m_moved.value(request.path, HttpResponse{404, {}, "text/plain", false, false, {}});
            return m_answer;
        };
        // The download host is read once per process.
        qputenv("KESTRUM_DOWNLOAD_URL", m_server->address().toString().toUtf8());
        UpdateCheck::setTimeout(std::chrono::milliseconds(400));
    }

    void init()
    {
        // The check remembers its result per product, so without this reset a later row would get
        // the first row's answer and send no request.
        UpdateCheck::initChecksByProduct();
        m_server->requestCount = 0;
        m_answer = HttpResponse{};
        m_moved.clear();
        m_askedPaths.clear();
        // endlessFeedIsCutOffAtItsBound raises the limit, so it is set back for the tests that
        // follow.
        UpdateCheck::setTimeout(std::chrono::milliseconds(400));
    }

    // The rows take the running version to be 1.0.3.
    void comparesVersionsByNumbers_data()
    {
        QTest::addColumn<QString>("published");
        QTest::addColumn<bool>("newer");
        QTest::newRow("1.0.4") << QStringLiteral("1.0.4") << true;
        QTest::newRow("same") << QStringLiteral("1.0.3") << false;
        QTest::newRow("older") << QStringLiteral("1.0.2") << false;
        // A build suffix after the plus sign does not make a version newer.
        QTest::newRow("same build") << QStringLiteral("1.0.3+7") << false;
        // Versions may have fewer parts: here the second part decides, 1 against 0.
        QTest::newRow("1.1") << QStringLiteral("1.1") << true;
        QTest::newRow("2") << QStringLiteral("2") << true;
        // Tells numbers from text: 10 is greater than 3, but as text "10" sorts before "3".
        QTest::newRow("1.0.10") << QStringLiteral("1.0.10") << true;
        // Its numbers are higher than the running version's, yet the suffix rules it out.
        QTest::newRow("beta") << QStringLiteral("1.0.4-beta") << false;
        QTest::newRow("leading letter") << QStringLiteral("v2.0.0") << false;
        QTest::newRow("empty") << QString() << false;
        // The last part is far too big for a 64-bit integer and must still count as greater, not
        // overflow or be refused.
        QTest::newRow("huge part") << QStringLiteral("1.0.99999999999999999999999") << true;
        QTest::newRow("leading zeros") << QStringLiteral("001.000.003") << false;
    }

    void comparesVersionsByNumbers()
    {
        QFETCH(QString, published);
        QFETCH(bool, newer);
        QCOMPARE(UpdateCheck::isNewer(published), newer);
    }

    void feedDecidesTheOffer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("offered");
        QTest::newRow("newer") << 200 << QByteArray("1.0.4") << QStringLiteral("1.0.4");
        QTest::newRow("trimmed") << 200 << QByteArray("  1.0.4\r\n") << QStringLiteral("1.0.4");
        QTest::newRow("same") << 200 << QByteArray("1.0.3\n") << QString();
        QTest::newRow("same build") << 200 << QByteArray("1.0.3+7") << QString();
        // The body would be an offer, so this row and the next show that the status is checked as
        // well.
        QTest::newRow("not found") << 404 << QByteArray("1.0.4") << QString();
        QTest::newRow("server error") << 500 << QByteArray("1.0.4") << QString();
        // 202 characters of digits and one dot: as numbers it would be newer than 1.0.3, so only
        // its length can rule it out.
        QTest::newRow("too long to be a version") << 200 << QByteArray("2." + QByteArray(200, '1')) << QString();
    }

    void feedDecidesTheOffer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, offered);
        m_answer.status = status;
        m_answer.body = body;
        const std::optional<QString> version = awaitTask(UpdateCheck::newerVersion(QStringLiteral("kestrum")));
        // No version becomes an empty string, which is how the rows write "no offer".
        QCOMPARE(version.value_or(QString()), offered);
        QCOMPARE(m_askedPath, QStringLiteral("/downloads/kestrum.version"));
    }

    void silentOrEndlessAnswersGiveNothing_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("no answer") << true;
        QTest::newRow("endless answer") << false;
    }

    void silentOrEndlessAnswersGiveNothing()
    {
        QFETCH(bool, silent);
        m_answer.silent = silent;
        // Exactly one of the two flags is set per row: the server either never answers or never
        // stops answering.
        m_answer.endless = !silent;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!awaitTask(UpdateCheck::newerVersion(QStringLiteral("kestrum"))));
        // Far above the 400 ms time-out, so a slow machine still passes while an exchange that
        // hangs does not.
        QVERIFY2(clock.elapsed() < 5000, "the time-out did not end the exchange");
    }

    void endlessFeedIsCutOffAtItsBound()
    {
        // Far longer than the cut takes: only the bound may end the exchange.
        UpdateCheck::setTimeout(std::chrono::milliseconds(3000));
        m_answer.endless = true;
        // The check starts while the window builds its first screen: the
        // thread that asked is busy most of the time.
        QTimer busy;
        // A timer of 0 ms fires whenever the event loop is free, so the loop sleeps 20 ms again
        // and again and incoming data piles up between its turns.
        QObject::connect(&busy, &QTimer::timeout, [] { QThread::msleep(20); });
        busy.start(0);
        // init does not reset the byte count, so only the growth from here on is measured.
        const qint64 sentBefore = m_server->bytesSent;
        QVERIFY(!awaitTask(UpdateCheck::newerVersion(QStringLiteral("kestrum"))));
        busy.stop();
        // The feed's bound and what the connection's buffers held, no more.
        const qint64 sent = m_server->bytesSent - sentBefore;
        // The shift binds tighter than the comparison, so the limit is 16 * 1048576 = 16777216
        // bytes.
        QVERIFY2(sent < 16 << 20, QByteArray::number(sent).constData());
    }

    void redirectsAreNotFollowed_data()
    {
        const QString here = m_server->address().toString();
        QTest::addColumn<QString>("target");
        // Even a redirect that stays on the same host is refused.
        QTest::newRow("to this host") << here + "/moved/feed";
        // 0.0.0.0 reaches this machine too, but is not a loopback address.
        QTest::newRow("plain http to another host")
            << QStringLiteral("http://0.0.0.0:%1/moved/feed").arg(m_server->address().port());
        // Puts a user name and password in front of the host, so the target is the same server
        // under a different address.
        QTest::newRow("credentials in the address")
            << QString(here).replace(QStringLiteral("//"), QStringLiteral("//feed:secret@")) + "/moved/feed";
    }

    void redirectsAreNotFollowed()
    {
        QFETCH(QString, target);
        m_answer = HttpResponse{302, "moved", "text/plain", false, false, {"Location: " + target.toUtf8()}};
        // The target would offer a newer version, so following the redirect would give a result
        // where none is expected.
        m_moved.insert(QStringLiteral("/moved/feed"), HttpResponse{200, "1.0.4"});

        QVERIFY(!awaitTask(UpdateCheck::newerVersion(QStringLiteral("kestrum"))));
        // Shows that the target was not even asked, which the missing result alone would not
        // prove.
        QCOMPARE(m_askedPaths, QStringList{"/downloads/kestrum.version"});
    }

    void oneRequestPerProcess()
    {
        m_answer.body = "1.0.4";
        for (int i = 0; i < 20; ++i)
            QCOMPARE(awaitTask(UpdateCheck::newerVersion(QStringLiteral("kestrum"))).value_or(QString()),
                     QStringLiteral("1.0.4"));
        // All twenty calls got the version, but only the first reached the server; the others were
        // given the remembered result.
        QCOMPARE(m_server->requestCount, 1);
    }

    void installerLiesBesideTheFeed()
    {
        // The installer shares the feed's host and folder; only the end of the file name differs,
        // "-setup.exe" in place of ".version".
        QCOMPARE(UpdateCheck::installerUrl(QStringLiteral("kestrum"))->toString(),
                 m_server->address().toString() + QStringLiteral("/downloads/kestrum-setup.exe"));
    }
};

QTEST_GUILESS_MAIN(UpdateCheckTest)
#include "tst_update_check.moc"
