// Blobs, item keys and the password key derivation.
#include "sync/sync_crypto.h"

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "support/temp_store.h"
#include "sync/sync_encryption.h"
#include "sync/sync_service.h"

#include <QSet>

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
    void blobSealerSealsAsOneSealDoes();
    void blobSealerKeysAsHmacDoes_data();
    void blobSealerKeysAsHmacDoes();
    void blobOpenerOpensManyAndRefusesTheAlteredOnes();
    void paddedBase64DecodesAsQtDoes_data();
    void paddedBase64DecodesAsQtDoes();
    void paddedBase64RefusesWhatALenientDecoderPassesOver_data();
    void paddedBase64RefusesWhatALenientDecoderPassesOver();
    void wireItemIsTheWrittenMap_data();
    void wireItemIsTheWrittenMap();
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

void TestSyncCrypto::blobSealerSealsAsOneSealDoes()
{
    const QByteArray key = secureRandomBytes(32);
    // Two nonces per draw, so the sealer draws again and again.
    BlobSealer sealer(key, secureRandomBytes(32), 2);
    QSet<QByteArray> nonces;
    for (int i = 0; i < 40; ++i) {
        const QByteArray plaintext = QByteArray("{\"n\":") + QByteArray::number(i) + QByteArray(i, 'x') + '}';
        QByteArray out("prefix:");
        sealer.appendSealedBase64(out, plaintext);
        QVERIFY(out.startsWith("prefix:"));
        const QByteArray blob = out.mid(7);
        const auto sealed = QByteArray::fromBase64Encoding(blob, QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(sealed);
        QCOMPARE(blob, sealed.decoded.toBase64()); // standard base64 with padding
        QCOMPARE(sealed.decoded.size(), 12 + plaintext.size() + 16);
        QCOMPARE(openBytes(key, *sealed), std::optional<QByteArray>(plaintext));
        nonces.insert(sealed.decoded.left(12));
    }
    QCOMPARE(nonces.size(), 40);
}

void TestSyncCrypto::blobSealerKeysAsHmacDoes_data()
{
    QTest::addColumn<QByteArray>("hmacKey");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected"); // empty: as hmacSha256Hex gives
    const QByteArray sync = QByteArray::fromHex("8f3a5c7e1d2b4a6980f1e2d3c4b5a69788796a5b4c3d2e1f0a1b2c3d4e5f6071");
    QTest::newRow("document key") << sync << QByteArray("customers/a1") << QByteArray();
    QTest::newRow("empty document key") << sync << QByteArray() << QByteArray();
    QTest::newRow("non-ASCII document key") << sync << QStringLiteral("customers/عائشة").toUtf8() << QByteArray();
    QTest::newRow("data longer than a block") << sync << QByteArray("payments/").append(QByteArray(200, 'p'))
                                              << QByteArray();
    QTest::newRow("key of a whole block") << QByteArray(64, '\x5a') << QByteArray("accounts/x") << QByteArray();
    QTest::newRow("empty key") << QByteArray() << QByteArray("accounts/x") << QByteArray();
    // RFC 4231, test cases 1, 2, 6 and 7.
    QTest::newRow("rfc 4231 case 1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                                     << QByteArray("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    QTest::newRow("rfc 4231 case 2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                                     << QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    QTest::newRow("rfc 4231 case 6, key hashed first")
        << QByteArray(131, '\xaa') << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
        << QByteArray("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    QTest::newRow("rfc 4231 case 7, key and data past a block")
        << QByteArray(131, '\xaa')
        << QByteArray("This is a test using a larger than block-size key and a larger than block-size data. The key "
                      "needs to be hashed before being used by the HMAC algorithm.")
        << QByteArray("9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2");
}

void TestSyncCrypto::blobSealerKeysAsHmacDoes()
{
    QFETCH(QByteArray, hmacKey);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);
    if (expected.isEmpty())
        expected = hmacSha256Hex(hmacKey, data);
    else
        QCOMPARE(hmacSha256Hex(hmacKey, data), expected);
    // The same key again and again through the one sealer, appended after
    // what the buffer holds.
    BlobSealer sealer(secureRandomBytes(32), hmacKey);
    QByteArray out("k:");
    sealer.appendItemKey(out, data);
    sealer.appendItemKey(out, "another");
    sealer.appendItemKey(out, data);
    QCOMPARE(out, "k:" + expected + hmacSha256Hex(hmacKey, "another") + expected);
}

void TestSyncCrypto::blobOpenerOpensManyAndRefusesTheAlteredOnes()
{
    const QByteArray key = secureRandomBytes(32);
    BlobOpener opener(key);
    QByteArray opened;
    for (int i = 0; i < 5; ++i) {
        const QByteArray plaintext = QByteArray("document ") + QByteArray::number(i);
        QByteArray sealed = sealBytes(key, plaintext);
        QVERIFY(opener.open(sealed, opened));
        QCOMPARE(opened, plaintext);
        // One altered byte, or another key: refused, and the next blob
        // still opens.
        sealed[14] = char(sealed[14] ^ 0x01);
        QVERIFY(!opener.open(sealed, opened));
        QVERIFY(!opener.open(sealBytes(secureRandomBytes(32), plaintext), opened));
        QVERIFY(!opener.open(sealed.left(27), opened));
    }
}

void TestSyncCrypto::paddedBase64DecodesAsQtDoes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("padded");
    QTest::newRow("empty") << QString() << true;
    for (int length = 1; length <= 7; ++length) {
        const QByteArray bytes = secureRandomBytes(length);
        QTest::addRow("%d bytes", length) << QString::fromLatin1(bytes.toBase64()) << true;
    }
    QTest::newRow("all of the alphabet") << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
                                         << true;
    QTest::newRow("without padding") << QStringLiteral("QUI") << false;
    QTest::newRow("three =") << QStringLiteral("Q===") << false;
    QTest::newRow("= inside") << QStringLiteral("QQ=A") << false;
    QTest::newRow("line end") << QStringLiteral("QUJD\n") << false;
    QTest::newRow("url alphabet") << QStringLiteral("QU-_") << false;
    QTest::newRow("not ASCII") << QStringLiteral("QU\u00c9=") << false;
    QTest::newRow("beyond Latin-1") << QStringLiteral("QUJ\u0141") << false;
    QTest::newRow("padding before the end") << QStringLiteral("QQ==QUJD") << false;
}

void TestSyncCrypto::paddedBase64DecodesAsQtDoes()
{
    QFETCH(QString, text);
    QFETCH(bool, padded);
    const std::optional<QByteArray> decoded = decodePaddedBase64(text);
    QCOMPARE(decoded.has_value(), padded);
    if (padded)
        QCOMPARE(*decoded, QByteArray::fromBase64(text.toLatin1()));
    // The same text kept as Latin-1 (as the JSON reader keeps blobs) is
    // read alike, a character beyond ASCII refused in either form.
    const QByteArray latin1 = text.toLatin1();
    QCOMPARE(decodePaddedBase64(QLatin1StringView(latin1)), decoded);
}

void TestSyncCrypto::paddedBase64RefusesWhatALenientDecoderPassesOver_data()
{
    // OpenSSL's block decoder, beneath ours, skips white space at either
    // end and reads "=" as a letter.
    QTest::addColumn<QString>("text");
    QTest::newRow("space first") << QStringLiteral(" QUJ");
    QTest::newRow("tab first") << QStringLiteral("\tQUJDQUJ");
    QTest::newRow("space last") << QStringLiteral("QUJ ");
    QTest::newRow("line end last") << QStringLiteral("QUJDQUJ\n");
    QTest::newRow("a quad of spaces last") << QStringLiteral("QUJD    ");
    QTest::newRow("a quad of spaces first") << QStringLiteral("    QUJD");
    QTest::newRow("carriage return before the padding") << QStringLiteral("QU\r=");
    QTest::newRow("minus last") << QStringLiteral("QUJDQUJ-");
    QTest::newRow("= first") << QStringLiteral("=UJD");
    QTest::newRow("= in the first quad") << QStringLiteral("Q=JDQUJD");
    QTest::newRow("NUL inside") << QString::fromLatin1("QU\0D", 4);
    QTest::newRow("beyond Latin-1, a letter's low byte") << QStringLiteral("QU\u0141D");
}

void TestSyncCrypto::paddedBase64RefusesWhatALenientDecoderPassesOver()
{
    QFETCH(QString, text);
    QCOMPARE(decodePaddedBase64(text), std::nullopt);
    const QByteArray latin1 = text.toLatin1();
    QCOMPARE(decodePaddedBase64(QLatin1StringView(latin1)), std::nullopt);
}

void TestSyncCrypto::wireItemIsTheWrittenMap_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("content"); // null: a deletion
    QTest::addColumn<qint64>("revision");
    QTest::newRow("deletion") << QStringLiteral("payments/p1") << QByteArray() << qint64(1765950000000);
    QTest::newRow("plain") << QStringLiteral("customers/a1") << QByteArray(R"({"name":"Ali","cash":1500.0,"count":12})")
                           << qint64(1);
    QTest::newRow("escapes") << QStringLiteral("customers/\"q\"\\")
                             << QByteArray(R"({"note":"line\nnext \"quoted\" \\ tab\t","ctl":"\u0001"})") << qint64(42);
    QTest::newRow("unicode") << QStringLiteral("customers/عائشة")
                             << QStringLiteral(R"({"name":"عائشة 🛋️","city":"لاہور","sep":"a)" "\u2028" R"(b"})").toUtf8()
                             << qint64(9007199254740993);
    QTest::newRow("numbers and nesting")
        << QStringLiteral("_settings/all")
        << QByteArray(R"({"decimals":2,"rate":-0.000125,"big":1.0e21,"list":[1,2.5,[],{}],"map":{"a":{"b":null}}})")
        << qint64(0);
    QTest::newRow("empty object") << QStringLiteral("_counters/all") << QByteArray("{}") << qint64(7);
}

void TestSyncCrypto::wireItemIsTheWrittenMap()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, content);
    QFETCH(qint64, revision);
    const QByteArray aesKey = secureRandomBytes(32);
    const QByteArray hmacKey = secureRandomBytes(32);
    BlobSealer sealer(aesKey, hmacKey);
    QByteArray out("[");
    QByteArray scratch("left over");
    const QByteArray itemKey =
        appendWireItem(out, sealer, key, revision, content.isNull() ? nullptr : &content, scratch);
    QVERIFY(out.startsWith('['));
    const QByteArray item = out.mid(1);
    QCOMPARE(itemKey, hmacSha256Hex(hmacKey, key.toUtf8()));

    // The members in order, each as the writer writes it.
    const std::optional<Value> parsed = parseJson(item);
    QVERIFY(parsed && parsed->isMap());
    const ValueMap &members = parsed->map();
    QStringList names;
    for (const auto &[name, value] : members)
        names.append(name);
    QCOMPARE(names, (QStringList{"k", "rev", "del", "blob"}));
    const QString blob = members.value("blob").text();
    const ValueMap expected{{"k", Value(QString::fromLatin1(itemKey))},
                            {"rev", Value(revision)},
                            {"del", Value(content.isNull())},
                            {"blob", Value(blob)}};
    QCOMPARE(item, writeJson(Value(expected)));

    // The plaintext is the written map of the key and the content text.
    const auto sealed = QByteArray::fromBase64Encoding(blob.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(sealed);
    const ValueMap plaintext{{"key", Value(key)},
                             {"json", content.isNull() ? Value() : Value(QString::fromUtf8(content))}};
    QCOMPARE(openBytes(aesKey, *sealed), std::optional<QByteArray>(writeJson(Value(plaintext))));
}

QTEST_GUILESS_MAIN(TestSyncCrypto)
#include "tst_sync_crypto.moc"
