// The kept CSV fields of an export by their stored text: every text kept
// gives back its own field after the table has grown many times over, for
// Latin-1 and UTF-16 texts of every length, and a text not kept gives none.
#include "core/containers/fields_by_text.h"

#include <QtTest>

#include <string>

using namespace kestrum;

namespace {

template <typename Char>
std::basic_string<Char> textOf(int i)
{
    // Lengths from 0 up, odd and even, sharing their beginnings.
    std::basic_string<Char> text(size_t(i % 23), Char('x'));
    for (const QChar digit : QString::number(i))
        text.push_back(Char(digit.unicode()));
    if constexpr (sizeof(Char) == 2) {
        if (i % 3 == 0)
            text.push_back(Char(0x0639)); // an Arabic letter
    }
    return i == 0 ? std::basic_string<Char>() : text;
}

QString fieldOf(int i)
{
    return i % 5 == 0 ? QString() : QStringLiteral("field %1").arg(i);
}

template <typename Char>
void keepsEveryField()
{
    FieldsByText<Char> fields;
    constexpr int count = 5000;
    for (int i = 0; i < count; ++i) {
        const std::basic_string<Char> text = textOf<Char>(i);
        const size_t hash = FieldsByText<Char>::hashOf(text);
        QVERIFY(!fields.find(text, hash));
        const QStringView kept = fields.insert(text, hash, [i](QString &out) { out.append(fieldOf(i)); });
        QCOMPARE(kept.toString(), fieldOf(i));
    }
    for (int i = 0; i < count; ++i) {
        const std::basic_string<Char> text = textOf<Char>(i);
        const std::optional<QStringView> found = fields.find(text, FieldsByText<Char>::hashOf(text));
        QVERIFY2(found, qPrintable(QString::number(i)));
        QCOMPARE(found->toString(), fieldOf(i));
    }
    for (int i = count; i < count + 100; ++i) {
        const std::basic_string<Char> text = textOf<Char>(i);
        QVERIFY(!fields.find(text, FieldsByText<Char>::hashOf(text)));
    }
}

} // namespace

class FieldsByTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyLatin1TextGivesItsField() { keepsEveryField<char>(); }
    void everyUtf16TextGivesItsField() { keepsEveryField<char16_t>(); }
};

QTEST_GUILESS_MAIN(FieldsByTextTest)
#include "tst_fields_by_text.moc"
