// JSON strings written straight from UTF-8 bytes come out exactly as the
// store's writer writes the same text.
#include "core/json/json_string.h"

#include "core/json/json_writer.h"

#include <QRandomGenerator>
#include <QTest>

using namespace kestrum;

namespace {

QByteArray general(const QByteArray &utf8)
{
    return writeJson(Value(QString::fromUtf8(utf8)));
}

QByteArray direct(const QByteArray &utf8, const QByteArray &before = {})
{
    QByteArray out = before;
    appendJsonString(out, utf8);
    return out;
}

} // namespace

class TestJsonString : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameBytesAsTheWriter_data();
    void sameBytesAsTheWriter();
    void sameBytesForRandomBytes();
};

void TestJsonString::sameBytesAsTheWriter_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("plain") << QByteArray("Honda CD 70");
    QTest::newRow("quotes and backslashes") << QByteArray(R"(LED TV 43" \ C:\shop\)");
    QByteArray controls;
    for (int c = 0; c < 0x20; ++c)
        controls.append(char(c));
    controls.append('\x7f');
    QTest::newRow("every control character and DEL") << controls;
    QTest::newRow("document") << QByteArray(
        R"({"name":"Ali \"Bhai\"","cash":1500.0,"count":12,"tags":[true,null,-0.5e-7],"note":"a\nb\tc\\d","nested":{"x":{}}})");
    QTest::newRow("arabic and urdu") << QStringLiteral("{\"name\":\"عائشة\",\"city\":\"لاہور\"}").toUtf8();
    QTest::newRow("emoji and supplementary planes") << QStringLiteral("sofa 🛋️ 𝄞 \U0010FFFD").toUtf8();
    QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029c").toUtf8();
    QTest::newRow("byte order mark first and inside") << QByteArray("\xEF\xBB\xBF{\"a\":\"\xEF\xBB\xBF\"}");
    QTest::newRow("noncharacters") << QByteArray("\xEF\xBF\xBE\xEF\xBF\xBF");
    QTest::newRow("nul inside") << QByteArray("a\0b", 3);
    QTest::newRow("lone continuation byte") << QByteArray("ab\x80 cd");
    QTest::newRow("sequence cut at the end") << QByteArray("price \xE2\x82");
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF");
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF");
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80\xED\xB0\x80");
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
    QTest::newRow("byte F5") << QByteArray("x\xF5\x80\x80\x80y");
    QTest::newRow("latin-1 text") << QByteArray("caf\xE9 \"na\xEFve\"\n");
    // Texts longer than the writer's stretch of a few thousand bytes, with a
    // sequence or an escape where one stretch ends.
    QTest::newRow("long run of escapes") << QByteArray("\"\\\n\x01").repeated(3000);
    QTest::newRow("four bytes across a stretch's end") << QByteArray(4094, 'a') + "\xF0\x9F\x98\x80" + QByteArray(5000, 'b');
    QTest::newRow("three bytes across a stretch's end") << QByteArray(4095, 'a') + "\xE2\x82\xAC\"";
    QTest::newRow("not UTF-8 far into a long text") << QByteArray("\"x").repeated(5000) + "\xC0\xAF";
}

void TestJsonString::sameBytesAsTheWriter()
{
    QFETCH(QByteArray, utf8);
    QCOMPARE(direct(utf8), general(utf8));
    // Appended after what the buffer holds, which stays as it was, also
    // when the bytes take the general road.
    QCOMPARE(direct(utf8, "{\"json\":"), "{\"json\":" + general(utf8));
}

void TestJsonString::sameBytesForRandomBytes()
{
    QRandomGenerator random(20261217);
    // Mostly text-like bytes with some of every kind, so that valid and
    // broken sequences both turn up.
    const QByteArray alphabet("ab\"\\\n\x01 \x7f\xC2\xA9\xD8\xB9\xE2\x82\xAC\xF0\x9F\x98\x80\x80\xBF\xC0\xED\xA0\xF4\x90\xFF");
    for (int round = 0; round < 5000; ++round) {
        QByteArray utf8;
        const int length = int(random.bounded(24));
        for (int i = 0; i < length; ++i)
            utf8.append(alphabet[int(random.bounded(quint32(alphabet.size())))]);
        QCOMPARE(direct(utf8), general(utf8));
    }
}

QTEST_GUILESS_MAIN(TestJsonString)
#include "tst_json_string.moc"
