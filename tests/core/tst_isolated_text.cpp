// Phone numbers set inside a line of text: whatever the line's direction
// and the digits' script, they read left to right, "+" first, with their
// groups in the order typed.
#include "core/isolated_text.h"

#include <QFont>
#include <QGlyphRun>
#include <QTest>
#include <QTextLayout>

using namespace kestrum;

namespace {

const QString arabicLabel = QString::fromUtf16(u"\u0627\u0644\u0647\u0627\u062A\u0641: ");

// The left edge of the glyph of each character of text[from, from + count)
// that has one, in the order of the characters, as the line lays them out.
QList<double> glyphLefts(const QString &line, Qt::LayoutDirection direction, qsizetype from, qsizetype count)
{
    QTextLayout layout(line, QFont());
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    textLine.setLineWidth(10000);
    layout.endLayout();
    QList<double> lefts;
    for (qsizetype at = from; at < from + count; ++at) {
        if (isDirectionFormatting(line[at]))
            continue;
        const QList<QGlyphRun> runs = textLine.glyphRuns(int(at), 1);
        double left = 1e9;
        for (const QGlyphRun &run : runs) {
            for (const QPointF &position : run.positions())
                left = std::min(left, position.x());
        }
        lefts.append(left);
    }
    return lefts;
}

bool increasing(const QList<double> &values)
{
    for (qsizetype i = 1; i < values.size(); ++i) {
        if (!(values[i - 1] < values[i]))
            return false;
    }
    return !values.isEmpty();
}

QString listed(const QList<double> &values)
{
    QStringList texts;
    for (double value : values)
        texts << QString::number(value, 'f', 1);
    return texts.join(u' ');
}

} // namespace

class TestIsolatedText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void phonesReadLeftToRight_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<int>("direction");
        const QList<std::pair<const char *, QString>> phones{
            {"Arabic-Indic", QString::fromUtf16(u"+\u0669\u0662 \u0663\u0660\u0660 \u0661\u0662\u0663\u0664\u0665\u0666\u0667")},
            {"Extended Arabic-Indic", QString::fromUtf16(u"+\u06F9\u06F2 \u06F3\u06F0\u06F0 \u06F1\u06F2\u06F3\u06F4\u06F5\u06F6\u06F7")},
            {"Arabic-Indic with marks", QString::fromUtf16(u"(\u0660\u0664\u0662) \u0663\u0665\u0667-\u0661\u0662\u0663\u0664")},
            {"Devanagari", QString::fromUtf16(u"+\u096F\u0967 \u096F\u096E\u0966\u0966\u0966")},
            {"0-9", QStringLiteral("+92 300 1234567")},
        };
        for (const auto &[name, phone] : phones) {
            QTest::newRow(qPrintable(QStringLiteral("%1 in a right-to-left line").arg(QLatin1String(name))))
                << phone << int(Qt::RightToLeft);
            QTest::newRow(qPrintable(QStringLiteral("%1 in a left-to-right line").arg(QLatin1String(name))))
                << phone << int(Qt::LeftToRight);
        }
    }

    void phonesReadLeftToRight()
    {
        QFETCH(QString, phone);
        QFETCH(int, direction);
        const QString shown = isolatedPhone(phone);
        const QString line = arabicLabel + shown;
        const QList<double> lefts =
            glyphLefts(line, Qt::LayoutDirection(direction), arabicLabel.size(), shown.size());
        QCOMPARE(lefts.size(), phone.size());
        QVERIFY2(increasing(lefts), qPrintable(listed(lefts)));
    }

    void phonePiecesOfATextReadLeftToRight()
    {
        // A cell or a printed line that joins a name and a phone number
        // without knowing which piece is the phone.
        const QString name = QString::fromUtf16(u"\u0645\u062D\u0645\u062F \u0639\u0644\u06CC");
        const QString phone =
            QString::fromUtf16(u"+\u0669\u0662 \u0663\u0660\u0660 \u0661\u0662\u0663\u0664\u0665\u0666\u0667");
        const QString line = withPhonesLeftToRight(joinedIsolated({name, phone}, QStringLiteral(" \u00B7 ")));
        QCOMPARE(withoutIsolates(line).remove(QChar(leftToRightMark)), name + QStringLiteral(" \u00B7 ") + phone);
        const qsizetype from = line.indexOf(u'+');
        const QList<double> lefts = glyphLefts(line, Qt::RightToLeft, from, line.size() - from);
        QVERIFY2(increasing(lefts), qPrintable(listed(lefts)));

        // The whole text a phone number, and texts that are none.
        QCOMPARE(withPhonesLeftToRight(phone), isolatedPhone(phone));
        for (const QString &other : {QStringLiteral("+92 300 1234567"), name, QStringLiteral("ACC-0001"), QString()})
            QCOMPARE(withPhonesLeftToRight(other), other);
    }
};

QTEST_MAIN(TestIsolatedText)
#include "tst_isolated_text.moc"
