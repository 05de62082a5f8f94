// Which service addresses the program will talk to.
#include "sync/service_address.h"

#include <QtTest>

using namespace kestrum;

class ServiceAddressTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void acceptsOnlySafeAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << QStringLiteral("https://sync.example.com/api/sync/") << true;
        QTest::newRow("https upper case") << QStringLiteral("HTTPS://sync.example.com/") << true;
        QTest::newRow("http to a remote host") << QStringLiteral("http://sync.example.com/") << false;
        QTest::newRow("http to 127.0.0.1") << QStringLiteral("http://127.0.0.1:8080/api/sync/") << true;
        QTest::newRow("http to 127.1.2.3") << QStringLiteral("http://127.1.2.3/") << true;
        QTest::newRow("http to ::1") << QStringLiteral("http://[::1]:9000/") << true;
        QTest::newRow("http to localhost") << QStringLiteral("http://localhost:9000/") << true;
        QTest::newRow("http to a private address") << QStringLiteral("http://192.168.1.10/") << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/") << false;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("no host") << QStringLiteral("https:///path") << false;
        QTest::newRow("user info") << QStringLiteral("https://user:secret@example.com/") << false;
    }

    void acceptsOnlySafeAddresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(acceptedServiceAddress(text).has_value(), accepted);
    }

    void settingIsReadOnce()
    {
        qputenv("KESTRUM_TEST_SETTING", "  https://a.example/  ");
        QCOMPARE(deploymentSetting("KESTRUM_TEST_SETTING"), QStringLiteral("https://a.example/"));
        qputenv("KESTRUM_TEST_SETTING", "https://b.example/");
        QCOMPARE(deploymentSetting("KESTRUM_TEST_SETTING"), QStringLiteral("https://a.example/"));
    }
};

QTEST_GUILESS_MAIN(ServiceAddressTest)
#include "tst_service_address.moc"
