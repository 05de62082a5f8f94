// Numbers typed into the program's own forms, in the interface languages
// whose keyboards and habits differ: what the user typed is what is
// stored, or the form asks again with "Enter a number". Driven through the
// "Receive payment" form of an account's page and the editor of the
// account, and read back from the store.
#include "core/record_form_and_print_hooks.h"
#include "core/record_store.h"
#include "domain/installment_definition.h"
#include "screens/record_detail_page.h"
#include "screens/record_editor.h"
#include "screens/record_editor_opening.h"
#include "support/fixed_clock.h"
#include "support/page_host.h"
#include "support/temp_store.h"
#include "support/translations_access.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>

using namespace kestrum;

namespace {

const double refused = std::nan("");

// Types the text key by key as a keyboard of its script would, each key
// carrying its character (QTest::keyClicks knows only ASCII).
void typeKeys(QWidget *box, const QString &text)
{
    for (const char32_t c : text.toUcs4())
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString::fromUcs4(&c, 1), Qt::NoModifier);
}

QCoro::Task<> keepOpen(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

} // namespace

class TestTypedNumbers : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FixedClock> m_clock;
    std::unique_ptr<TempStore> m_temp;
    std::unique_ptr<PageHost> m_host;
    int m_receipts = 0;

    RecordDatabase &data() { return m_temp->database(); }

    // An 18,000 fridge on 12 monthly installments, nothing paid yet.
    void makeShop()
    {
        data().put(Record(QStringLiteral("customers"), QStringLiteral("c1"),
                          {{QStringLiteral("name"), QStringLiteral("Amina")},
                           {QStringLiteral("phone"), QStringLiteral("0300 1234567")}}));
        data().put(Record(QStringLiteral("accounts"), QStringLiteral("a1"),
                          {{QStringLiteral("customer"), QStringLiteral("c1")},
                           {QStringLiteral("item"), QStringLiteral("Fridge")},
                           {QStringLiteral("total"), Value(18000)},
                           {QStringLiteral("down"), Value(0)},
                           {QStringLiteral("count"), Value(12)},
                           {QStringLiteral("frequency"), QStringLiteral("Monthly")},
                           {QStringLiteral("start"), QStringLiteral("2024-01-05")},
                           {QStringLiteral("status"), QStringLiteral("Active")},
                           {QStringLiteral("number"), QStringLiteral("ACC-0001")}}));
        data().setCounter(QStringLiteral("accounts"), 1);
        data().dirty.takeAll();
    }

    // The form in which the field is typed: "Receive payment" on the
    // account's page, or the editor of the account itself.
    RecordEditor *openForm(const QString &form)
    {
        if (form == QLatin1String("payment")) {
            auto *page = new RecordDetailPage(m_temp->store(), QStringLiteral("accounts"), QStringLiteral("a1"));
            m_host->push(page);
            QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("actionButton")), Qt::LeftButton);
        } else {
            keepOpen(openRecordEditor(m_host->base(), m_temp->store(),
                                      *data().get(QStringLiteral("accounts"), QStringLiteral("a1"))));
        }
        return m_host->topAs<RecordEditor>();
    }

    // The value the form stored for the field, or nothing.
    Value storedValue(const QString &form, const QString &field)
    {
        if (form == QLatin1String("payment")) {
            const std::vector<RecordPtr> payments = data().records(QStringLiteral("payments"));
            return payments.empty() ? Value() : payments.back()->value(field);
        }
        return data().get(QStringLiteral("accounts"), QStringLiteral("a1"))->value(field);
    }

private Q_SLOTS:
    void initTestCase() { installRecordFormHook(); }
    void init()
    {
        m_clock = std::make_unique<FixedClock>(QDate(2024, 4, 2));
        m_temp = std::make_unique<TempStore>(installmentAppDefinition());
        m_host = std::make_unique<PageHost>(1100, 1000);
        m_receipts = 0;
        printHook() = [this](RecordStore &, PrintDocument) -> QCoro::Task<> {
            ++m_receipts;
            return []() -> QCoro::Task<> { co_return; }();
        };
        makeShop();
    }
    void cleanup()
    {
        m_host.reset();
        m_temp.reset();
        m_clock.reset();
        printHook() = nullptr;
        TranslationsAccess::reset();
    }

    void storedAsTyped_data();
    void storedAsTyped();
};

void TestTypedNumbers::storedAsTyped_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("stored");

    const auto row = [](const char *name, const char *language, const char *form, const char *field,
                        const QString &typed, double stored) {
        QTest::newRow(name) << QString::fromLatin1(language) << QString::fromLatin1(form)
                            << QString::fromLatin1(field) << typed << stored;
    };
    const auto text = [](const char16_t *utf16) { return QString::fromUtf16(utf16); };

    // Forms pasted as shops write amounts, read as before.
    row("en pasted Rs 1,500", "en", "payment", "amount", "Rs 1,500", 1500);
    row("en pasted 1.500,00", "en", "payment", "amount", "1.500,00", 1500);
    row("en pasted 12.500,50", "en", "account", "total", "12.500,50", 12500.5);
    row("hi pasted lakh", "hi", "account", "total", "1,50,000", 150000);
    row("ur pasted rupees word", "ur", "payment", "amount", text(u"15,000 \u0631\u0648\u067E\u06D2"), 15000);
    row("de pasted 1.500,00", "de", "payment", "amount", "1.500,00", 1500);
    row("ar pasted Rs 1,500", "ar", "payment", "amount", "Rs 1,500", 1500);

    // The Arabic decimal mark is a decimal mark.
    row("ar decimal mark payment", "ar", "payment", "amount", text(u"150\u066B50"), 150.5);
    row("ar decimal mark down payment", "ar", "account", "down", text(u"1500\u066B50"), 1500.5);
    row("ar thousands mark", "ar", "payment", "amount", text(u"\u0661\u066C\u0665\u0660\u0660"), 1500);

    // Letters and stray marks between digits are refused, not dropped.
    row("en exponent", "en", "payment", "amount", "1e3", refused);
    row("en exponent count", "en", "account", "count", "1e1", refused);
    row("en letter inside", "en", "account", "total", "12a5", refused);
    row("en two points", "en", "payment", "amount", "1.2.3", refused);
    row("de two points", "de", "account", "total", "1.2.3", refused);
    row("ar letter inside", "ar", "payment", "amount", text(u"\u0661\u0665\u0628\u0660"), refused);

    // A lone point before three digits: thousands where the language
    // writes them so, the decimal mark elsewhere.
    row("de 18.000", "de", "account", "total", "18.000", 18000);
    row("de 2.000", "de", "payment", "amount", "2.000", 2000);
    row("es 18.000", "es", "account", "total", "18.000", 18000);
    row("pt 18.000", "pt", "account", "total", "18.000", 18000);
    row("tr 18.000", "tr", "account", "total", "18.000", 18000);
    row("id 18.000", "id", "account", "total", "18.000", 18000);
    row("de 1.50 stays decimal", "de", "payment", "amount", "1.50", 1.5);
    row("en 18.000 is decimal", "en", "account", "total", "18.000", 18);
    row("hi 2.000 is decimal", "hi", "payment", "amount", "2.000", 2);

    // Digits of the languages' own keyboards.
    row("ar Arabic-Indic digits", "ar", "payment", "amount", text(u"\u0661\u0665\u0660\u0660"), 1500);
    row("ar Arabic-Indic count", "ar", "account", "count", text(u"\u0661\u0662"), 12);
    row("ur Extended Arabic-Indic digits", "ur", "account", "total",
        text(u"\u06F1\u06F8\u066C\u06F0\u06F0\u06F0"), 18000);
    row("ur Extended digits with rupees", "ur", "payment", "amount",
        text(u"\u06F1\u06F5,\u06F0\u06F0\u06F0 \u0631\u0648\u067E\u06D2"), 15000);
    row("hi Devanagari digits", "hi", "payment", "amount", text(u"\u0967\u096B\u0966\u0966"), 1500);
    row("hi Devanagari lakh", "hi", "account", "total", text(u"\u0967,\u096B\u0966,\u0966\u0966\u0966"), 150000);
    row("bn Bengali digits", "bn", "payment", "amount", text(u"\u09E7\u09EB\u09E6\u09E6"), 1500);
}

void TestTypedNumbers::storedAsTyped()
{
    QFETCH(QString, language);
    QFETCH(QString, form);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(double, stored);
    TranslationsAccess::setTable(language, {});

    RecordEditor *editor = openForm(form);
    QVERIFY(editor);
    auto *line = qobject_cast<QLineEdit *>(editor->control(field));
    QVERIFY(line);
    line->clear();
    typeKeys(line, typed);
    QCOMPARE(line->text(), typed);
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);

    const QString message = editor->messageOf(field);
    if (message.isEmpty()) {
        // Saved to the end: the account's editor closed, the payment's
        // receipt printed after the store persisted it.
        if (form == QLatin1String("payment"))
            QTRY_COMPARE(m_receipts, 1);
        else
            QTRY_COMPARE(m_host->top(), m_host->base());
    }
    if (std::isnan(stored)) {
        QCOMPARE(message, QStringLiteral("Enter a number"));
        QTest::qWait(50);
        QCOMPARE(m_host->top(), editor);
        QVERIFY(data().records(QStringLiteral("payments")).empty());
        QCOMPARE(m_temp->files(), QStringList());
        return;
    }
    QCOMPARE(message, QString());
    QCOMPARE(storedValue(form, field), Value(stored));
    QVERIFY(m_temp->readFile(form == QLatin1String("payment") ? QStringLiteral("payments.json")
                                                              : QStringLiteral("accounts.json")).has_value());
}

QTEST_MAIN(TestTypedNumbers)
#include "tst_typed_numbers.moc"
