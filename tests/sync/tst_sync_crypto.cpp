// Blobs, item keys and the password key derivation.
#include "sync/sync_crypto.h"

#include "support/temp_store.h"

#include <QPasswordDigestor>
#include <QTest>

using namespace kestrum;

class TestSyncCrypto : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sealedBytesOpenWithTheSameKeyOnly_data();
    void sealedBytesOpenWithTheSameKeyOnly();
    void everySealHasAFreshNonce();
    void alteredOrShortBlobsNeverOpen_data();
    void alteredOrShortBlobsNeverOpen();
    void itemKeyIsHmacSha256InLowerCaseHex();
    void keyDerivationIsPbkdf2HmacSha256With60000Iterations_data();
    void keyDerivationIsPbkdf2HmacSha256With60000Iterations();
};

void TestSyncCrypto::sealedBytesOpenWithTheSameKeyOnly_data()
{
    QTest::addColumn<QByteArray>("plaintext");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("document") << QByteArray(R"({"key":"customers/a1","json":"{\"name\":\"Ayesha\"}"})");
    QTest::newRow("arabic") << QStringLiteral("{\"name\":\"عائشة\"}").toUtf8();
}

void TestSyncCrypto::sealedBytesOpenWithTheSameKeyOnly()
{
    QFETCH(QByteArray, plaintext);
    const QByteArray key = secureRandomBytes(32);
    const QByteArray sealed = sealBytes(key, plaintext);
    QCOMPARE(sealed.size(), 12 + plaintext.size() + 16);
    QCOMPARE(openBytes(key, sealed), std::optional<QByteArray>(plaintext));
    QCOMPARE(openBytes(secureRandomBytes(32), sealed), std::nullopt);
}

void TestSyncCrypto::everySealHasAFreshNonce()
{
    const QByteArray key = secureRandomBytes(32);
    const QByteArray first = sealBytes(key, "same text");
    const QByteArray second = sealBytes(key, "same text");
    QVERIFY(first.left(12) != second.left(12));
    QVERIFY(first != second);
}

void TestSyncCrypto::alteredOrShortBlobsNeverOpen_data()
{
    QTest::addColumn<int>("flipAt");  // -1: none
    QTest::addColumn<int>("cutTo");   // -1: keep the length
    QTest::newRow("nonce") << 0 << -1;
    QTest::newRow("ciphertext") << 14 << -1;
    QTest::newRow("tag") << 30 << -1;
    QTest::newRow("27 bytes") << -1 << 27;
    QTest::newRow("empty") << -1 << 0;
}

void TestSyncCrypto::alteredOrShortBlobsNeverOpen()
{
    QFETCH(int, flipAt);
    QFETCH(int, cutTo);
    const QByteArray key = secureRandomBytes(32);
    QByteArray sealed = sealBytes(key, "{\"amount\":1500}");
    if (flipAt >= 0)
        sealed[flipAt] = char(sealed[flipAt] ^ 0x01);
    if (cutTo >= 0)
        sealed.truncate(cutTo);
    QCOMPARE(openBytes(key, sealed), std::nullopt);
}

void TestSyncCrypto::itemKeyIsHmacSha256InLowerCaseHex()
{
    // RFC 4231, test case 2.
    QCOMPARE(hmacSha256Hex("Jefe", "what do ya want for nothing?"),
             QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
}

void TestSyncCrypto::keyDerivationIsPbkdf2HmacSha256With60000Iterations_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::newRow("ascii") << QStringLiteral("correct horse") << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    QTest::newRow("non-ascii, untrimmed") << QStringLiteral(" pässwörd ") << QByteArray(16, '\xff');
}

void TestSyncCrypto::keyDerivationIsPbkdf2HmacSha256With60000Iterations()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, salt);
    // Qt's own PBKDF2 is the reference: every device must derive the same
    // 64 bytes from the same password and salt.
    const QByteArray expected =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, 60000, 64);
    QCOMPARE(awaitTask(deriveSyncKeys(password, salt)), expected);
}

QTEST_GUILESS_MAIN(TestSyncCrypto)
#include "tst_sync_crypto.moc"
