// The record editor as a user meets it: the controls of every field kind,
// the checks on save, the values it hands over, the banner of a refusal.
#include "core/record_store.h"
#include "core/store_error.h"
#include "core/toolkit_language.h"
#include "screens/app_theme.h"
#include "screens/message_banner.h"
#include "screens/record_editor.h"
#include "screens/toggle_switch.h"
#include "support/fixed_clock.h"
#include "support/page_host.h"
#include "support/temp_store.h"
#include "support/test_definition.h"
#include "support/translations_access.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLibraryInfo>
#include <QMenu>
#include <QSpinBox>
#include <QTableView>
#include <QTextCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroTimer>

#include <chrono>

// Drives a RecordEditor through its real widgets: a test opens an editor on a page host, types,
// clicks and presses Save, then compares messages, page state and the values handed over. open()
// gives the editor the save operation of a FakeSave, so a test can count the calls, read the
// values, or make a save refuse, fail or take time. Results of the field checks are mostly read
// right after the click, while saved values and pages that close after a save are waited for,
// since saving is a coroutine. init() builds the store, host and fake afresh and cleanup() takes
// them down, pages first. The metatype declarations let Value and FieldType be columns of the data
// tables.
Q_DECLARE_METATYPE(kestrum::Value)
Q_DECLARE_METATYPE(kestrum::FieldType)

using namespace kestrum;

namespace {

// The label is the key with its first letter in upper case, so "item" gives "Item", which the
// caption test relies on. The key must not be empty, because its first character is read.
FieldDefinition makeField(const QString &key, FieldType type, bool required = false)
{
    FieldDefinition field;
    field.key = key;
    field.label = key.at(0).toUpper() + key.mid(1);
    field.type = type;
    field.required = required;
    return field;
}

// A reference is an ordinary field plus the table its records come from; the tests fill that table
// before they open the editor.
FieldDefinition makeRef(const QString &key, const QString &table, bool required)
{
    FieldDefinition field = makeField(key, FieldType::ref, required);
    field.refTable = table;
    return field;
}

// The opener's save operation: remembers what it got; may refuse or take
// its time.
struct FakeSave {
    // Counted on entry, before any delay or refusal, so a refused save followed by a good one
    // makes 2.
    int calls = 0;
    // Filled only by a run that gets to its end. The tests wait on it as the sign that a save went
    // through, and it stays empty after a refusal.
    std::optional<ValueMap> last;
    // Works once: the run that throws it clears it, so the next press of Save succeeds without the
    // test doing anything more.
    std::optional<QString> refuseWith;
    std::optional<QString> failWith; // a failure that is no StoreError
    // Zero means the run never suspends; a positive delay keeps a save pending long enough to
    // click again.
    std::chrono::milliseconds delay{0};

    // The operation holds a plain pointer to this object, which must therefore stay at its address
    // while an editor can still save. What is set on the fake after the editor opened still
    // counts, because the fields are read when the save runs.
    RecordEditor::SaveOperation operation()
    {
        // The lambda only forwards and is no coroutine itself. A coroutine lambda would reach its
        // captures through the closure object, which may be gone by the time a delayed save
        // resumes.
        return [this](ValueMap entered) { return run(this, std::move(entered)); };
    }

    // Being static, it has the pointer and the values as parameters, and those are copied or moved
    // into the coroutine frame, so they are still valid after the delay.
    static QCoro::Task<> run(FakeSave *self, ValueMap entered)
    {
        ++self->calls;
        if (self->delay.count() > 0)
            co_await QCoro::sleepFor(self->delay);
        if (self->refuseWith) {
            // Copied out before the reset on the next line, which destroys the stored text.
            const QString message = *self->refuseWith;
            self->refuseWith.reset();
            throw StoreError(message);
        }
        // Looked at after refuseWith: with both set, the first run throws the StoreError and the
        // second run throws this one.
        if (self->failWith) {
            const QString message = *self->failWith;
            self->failWith.reset();
            throw std::runtime_error(message.toStdString());
        }
        // Reached only when nothing was thrown, so a value in last means success.
        self->last = std::move(entered);
    }
};

} // namespace

// The fixture and the tests. The slots ending in _data fill the rows for the slot of the same name
// without that ending; Qt Test pairs them by name, so the two must be renamed together.
class TestRecordEditor : public QObject {
    Q_OBJECT

private:
    // Holds the store whose pointer open() passes to the editors, so it has to outlive the pages
    // of m_host.
    std::unique_ptr<TempStore> m_temp;
    std::unique_ptr<PageHost> m_host;
    // A plain member that init() assigns to in place, so its address stays the same for the
    // pointer inside operation().
    FakeSave m_save;

    // The pointer returned is for looking and clicking; nobody deletes it by hand. The editor is
    // destroyed after a successful save closes its page, so a test that goes on after that must
    // not use it, or must watch it through a QPointer.
    RecordEditor *open(std::vector<FieldDefinition> fields, ValueMap values = {},
                       QString buttonLabel = QStringLiteral("Save"))
    {
        auto *editor = new RecordEditor(QStringLiteral("Test form"), buttonLabel, m_temp->store(),
                                        std::move(fields), std::move(values), m_save.operation());
        m_host->push(editor);
        return editor;
    }

    // Returns as soon as the click is delivered. Messages of the checks can be read at once, but
    // the outcome of a save has to be waited for.
    static void clickSave(RecordEditor *editor)
    {
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
    }

    // Replaces the text by real key presses, as a user would. An empty text just clears the box.
    // Serves the kinds whose control is a QLineEdit; multiline boxes, combos, toggles and dates
    // are worked directly by their tests.
    static void setText(RecordEditor *editor, const QString &key, const QString &text)
    {
        auto *line = qobject_cast<QLineEdit *>(editor->control(key));
        QVERIFY(line);
        line->clear();
        QTest::keyClicks(line, text);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and, for a test with data, before each row, so
    // no row sees the calls or records of the one before.
    void init()
    {
        m_temp = std::make_unique<TempStore>(testDefinition());
        // 1000 pixels is above the 820 at which the form turns wide, so tests that do not resize
        // see the wide layout.
        m_host = std::make_unique<PageHost>(1000, 1400);
        m_save = FakeSave{};
    }
    void cleanup()
    {
        // The host goes before the store, because the editors on it were given a pointer to that
        // store.
        m_host.reset();
        m_temp.reset();
        // The translation table is set through static calls and would otherwise carry over into
        // the next test.
        TranslationsAccess::reset();
    }

    void fieldWidthsFollowTheWindow_data();
    void fieldWidthsFollowTheWindow();
    void closeTooltipIsTheToolkits_data();
    void closeTooltipIsTheToolkits();
    void blankRequiredFieldsSayRequired();
    void aShownMessageGoesAsTheFieldIsMended_data();
    void aShownMessageGoesAsTheFieldIsMended();
    void optionalBlankTextSavesEmpty();
    void untouchedTextsSaveUnchanged();
    void editedMultilineKeepsItsSpaces();
    void numbersAreCheckedAndStored_data();
    void numbersAreCheckedAndStored();
    void initialTextsOfNumbers_data();
    void initialTextsOfNumbers();
    void textThatIsNoNumberMustBeCorrected();
    void moneyAndPercentShowTheirSigns();
    void phonesMailsAndNumbersRunLeftToRightInARightToLeftScreen_data();
    void phonesMailsAndNumbersRunLeftToRightInARightToLeftScreen();
    void multilineIsFourLinesHigh();
    void hintShowsInTheEmptyBox();
    void referencesAreSortedWithNoneWhenOptional();
    void choosingNoneSavesNothing();
    void requiredReferenceHasNoNone();
    void emptyReferencedTableAsksToAddFirst();
    void choiceHasNoEmptyItem();
    void choiceOutsideTheListFailsWhenRequired();
    void storedDateShowsAndPickingStoresIsoText();
    void pickerStartsInsideItsRange_data();
    void pickerStartsInsideItsRange();
    void cancellingThePickerChangesNothing();
    void typedYearMonthOrDayIsTheDatePicked_data();
    void typedYearMonthOrDayIsTheDatePicked();
    void opensWithItsFirstFieldFocused();
    void escapeClosesWithoutSaving();
    void multilineTextLinesUpWithOneLineText();
    void toggleStoredAsTextTrueShowsOff();
    void storeErrorShowsBannerAndKeepsEntries();
    void bannerStaysWhenALaterCheckFails();
    void doubleClickSavesOnce();
    void failedWriteIsShownNotSwallowed();
    void closingWithoutSavingCallsNothing();
    void buttonLabelIsTranslated();
};

// From 820 up, a field is 360 wide and a multiline box 736, which is twice 360 plus 16. Below
// that, both are the window less 40: 819 gives 779 and 400 gives 360. In the last row the one-line
// width equals the wide one, and it is the multiline width of 360 that shows the narrow layout.
void TestRecordEditor::fieldWidthsFollowTheWindow_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("fieldWidth");
    QTest::addColumn<int>("multilineWidth");
    QTest::newRow("820 is wide") << 820 << 360 << 736;
    QTest::newRow("819 is narrow") << 819 << 779 << 779;
    QTest::newRow("wider") << 1400 << 360 << 736;
    QTest::newRow("phone-sized") << 400 << 360 << 360;
}

void TestRecordEditor::fieldWidthsFollowTheWindow()
{
    QFETCH(int, windowWidth);
    QFETCH(int, fieldWidth);
    QFETCH(int, multilineWidth);
    RecordEditor *editor = open({makeField(QStringLiteral("name"), FieldType::text),
                                 makeField(QStringLiteral("address"), FieldType::multiline),
                                 makeField(QStringLiteral("when"), FieldType::date)});
    // Resized after the editor is open, so this checks that a form already on screen is laid out
    // again, not just its first layout.
    m_host->resize(windowWidth, 1400);
    // Waits for the layout to settle; once one field has its new width, the others are compared
    // without waiting.
    QTRY_COMPARE(editor->findChild<QWidget *>(QStringLiteral("field_name"))->width(), fieldWidth);
    QCOMPARE(editor->findChild<QWidget *>(QStringLiteral("field_when"))->width(), fieldWidth);
    QCOMPARE(editor->findChild<QWidget *>(QStringLiteral("field_address"))->width(), multilineWidth);
}

void TestRecordEditor::blankRequiredFieldsSayRequired()
{
    RecordEditor *editor = open({makeField(QStringLiteral("name"), FieldType::text, true),
                                 makeField(QStringLiteral("nick"), FieldType::text),
                                 makeField(QStringLiteral("amount"), FieldType::money, true),
                                 makeField(QStringLiteral("when"), FieldType::date, true)});
    // Three blanks count as no entry in a required field. The optional field gets the same blanks
    // on the next line and must stay without a message.
    setText(editor, QStringLiteral("name"), QStringLiteral("   "));
    setText(editor, QStringLiteral("nick"), QStringLiteral("   "));
    clickSave(editor);
    QCOMPARE(editor->messageOf(QStringLiteral("name")), QStringLiteral("Required"));
    QCOMPARE(editor->messageOf(QStringLiteral("amount")), QStringLiteral("Required"));
    QCOMPARE(editor->messageOf(QStringLiteral("when")), QStringLiteral("Required"));
    QCOMPARE(editor->messageOf(QStringLiteral("nick")), QString());
    // One failed check is enough to keep the save operation from being called.
    QCOMPARE(m_save.calls, 0);
    // A message under one field does not push its neighbour down.
    QTRY_COMPARE(editor->findChild<QWidget *>(QStringLiteral("field_nick"))->y(),
                 editor->findChild<QWidget *>(QStringLiteral("field_name"))->y());
    // The page stays open after failed checks.
    QCOMPARE(m_host->top(), editor);

}

// The type travels as an int and is cast back in the test. Rows with an empty typed text leave the
// control untouched, so a required field fails for being blank.
void TestRecordEditor::aShownMessageGoesAsTheFieldIsMended_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed"); // what the field holds when Save is pressed
    QTest::addColumn<QString>("message");
    QTest::newRow("text") << int(FieldType::text) << "" << "Required";
    QTest::newRow("multiline") << int(FieldType::multiline) << "" << "Required";
    QTest::newRow("money left empty") << int(FieldType::money) << "" << "Required";
    // The one row with something typed: text is present, so the message is about the number and
    // not about a missing entry.
    QTest::newRow("money that is no number") << int(FieldType::money) << "abc" << "Enter a number";
    QTest::newRow("choice") << int(FieldType::choice) << "" << "Required";
    QTest::newRow("date") << int(FieldType::date) << "" << "Required";
}

void TestRecordEditor::aShownMessageGoesAsTheFieldIsMended()
{
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    FieldDefinition field = makeField(QStringLiteral("f"), FieldType(type), true);
    // Set for each row whatever its type, so one body can serve them; the choice row needs them
    // for its combo box.
    field.choices = {QStringLiteral("Active"), QStringLiteral("Closed")};
    // The second field is required and never filled. Its message must outlast the mending of the
    // first, which shows that messages are cleared one by one.
    RecordEditor *editor = open({field, makeField(QStringLiteral("other"), FieldType::text, true)});
    QWidget *control = editor->control(QStringLiteral("f"));
    if (!typed.isEmpty())
        QTest::keyClicks(control, typed);
    clickSave(editor);
    QCOMPARE(editor->messageOf(QStringLiteral("f")), message);
    QCOMPARE(editor->messageOf(QStringLiteral("other")), QStringLiteral("Required"));

    // The user mends the field; its message goes at once, the other stays.
    if (auto *line = qobject_cast<QLineEdit *>(control)) {
        // Without clearing, the money row would hold "abc12", which is still no number.
        line->clear();
        QTest::keyClicks(line, QStringLiteral("12"));
    } else if (auto *multi = qobject_cast<QPlainTextEdit *>(control)) {
        QTest::keyClicks(multi, QStringLiteral("Main Road"));
    } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
        combo->setCurrentIndex(1);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the signal is sent by hand to stand for the pick.
        Q_EMIT combo->activated(1);
    } else {
        QTest::mouseClick(qobject_cast<QPushButton *>(control), Qt::LeftButton);
        QDialog *picker = nullptr;
        // The picker may appear some time after the click, so this polls, and it keeps the pointer
        // it found for the next line.
        QTRY_VERIFY((picker = editor->findChild<QDialog *>(QStringLiteral("datePicker"))) && picker->isVisible());
        // Accepting without touching the calendar takes the date the picker opened at, and that is
        // enough to fill the field.
        picker->accept();
    }
    // Waited for, because a date reaches the field only after its dialog has closed.
    QTRY_COMPARE(editor->messageOf(QStringLiteral("f")), QString());
    QCOMPARE(editor->messageOf(QStringLiteral("other")), QStringLiteral("Required"));
    // Mending a field clears its message but does not start a save.
    QCOMPARE(m_save.calls, 0);
}

void TestRecordEditor::optionalBlankTextSavesEmpty()
{
    RecordEditor *editor = open({makeField(QStringLiteral("name"), FieldType::text, true),
                                 makeField(QStringLiteral("nick"), FieldType::text),
                                 makeField(QStringLiteral("notes"), FieldType::multiline)});
    // Blanks around the text are dropped on save, so the value compared below has none at either
    // end.
    setText(editor, QStringLiteral("name"), QStringLiteral("  Amina  "));
    setText(editor, QStringLiteral("nick"), QStringLiteral("   "));
    clickSave(editor);
    QTRY_VERIFY(m_save.last.has_value());
    QCOMPARE(m_save.last->value(QStringLiteral("name")), Value(QStringLiteral("Amina")));
    // An optional text left blank is handed over as empty text, not left out and not as none.
    QCOMPARE(m_save.last->value(QStringLiteral("nick")), Value(QString()));
    QCOMPARE(m_save.last->value(QStringLiteral("notes")), Value(QString()));
    // One entry per field, in field order.
    QStringList keys;
    // Walks the map in its own order, which must be the order in which the fields were given to
    // open().
    for (const auto &entry : *m_save.last)
        keys << entry.first;
    QCOMPARE(keys, (QStringList{QStringLiteral("name"), QStringLiteral("nick"), QStringLiteral("notes")}));
}

void TestRecordEditor::untouchedTextsSaveUnchanged()
{
    // No-break spaces, a line separator and line breaks inside the text
    // are the user's own; saving a form without touching it keeps them.
    const QString notes = QString::fromUtf16(u"100\u00a0kg\u202fnet\r\nsecond line\u2028same block\n\nlast");
    const QString name = QString::fromUtf16(u"Amina\u00a0Bibi");
    RecordEditor *editor = open({makeField(QStringLiteral("name"), FieldType::text),
                                 makeField(QStringLiteral("notes"), FieldType::multiline)},
                                {{QStringLiteral("name"), name}, {QStringLiteral("notes"), notes}});
    clickSave(editor);
    QTRY_VERIFY(m_save.last.has_value());
    QCOMPARE(m_save.last->value(QStringLiteral("name")), Value(name));
    // QPlainTextEdit gives its text back with no-break spaces as plain blanks and with single line
    // feeds for breaks. Equality with the original, including its carriage return and line
    // separator, therefore needs an untouched field to hand back what it was opened with.
    QCOMPARE(m_save.last->value(QStringLiteral("notes")), Value(notes));
}

void TestRecordEditor::editedMultilineKeepsItsSpaces()
{
    RecordEditor *editor = open({makeField(QStringLiteral("notes"), FieldType::multiline)},
                                {{QStringLiteral("notes"), QString::fromUtf16(u"100\u00a0kg\nnet")}});
    auto *box = qobject_cast<QPlainTextEdit *>(editor->control(QStringLiteral("notes")));
    QVERIFY(box);
    box->setFocus();
    // Moves to the end of the whole text, so the new line is added after "net" and the old text
    // stays as it was.
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClicks(box, QStringLiteral("paid"));
    clickSave(editor);
    QTRY_VERIFY(m_save.last.has_value());
    // The box really was edited here, so its present text is what gets saved. The no-break space
    // must survive, and the Return key must come out as one line feed before "paid".
    QCOMPARE(m_save.last->value(QStringLiteral("notes")), Value(QString::fromUtf16(u"100\u00a0kg\nnet\npaid")));
}

// A row with a message expects the save to be stopped, and its stored value is then not looked at.
// In the other rows the message is empty and the stored value counts.
void TestRecordEditor::numbersAreCheckedAndStored_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<Value>("stored");
    QTest::newRow("money with spaces") << int(FieldType::money) << " 1500 " << "" << Value(1500.0);
    // Optional money left empty becomes the integer 0, while typed numbers become reals; the kind
    // is compared too, so the qint64 matters.
    QTest::newRow("empty money") << int(FieldType::money) << "" << "" << Value(qint64(0));
    QTest::newRow("letters") << int(FieldType::money) << "abc" << "Enter a number" << Value();
    QTest::newRow("whole number stored as real") << int(FieldType::number) << "12" << "" << Value(12.0);
    // The comma is read as a group separator: "1,250.5" is 1250.5.
    QTest::newRow("grouped") << int(FieldType::number) << "1,250.5" << "" << Value(1250.5);
    // The sign is accepted and the number kept as typed: 12% is stored as 12.0, not as 0.12.
    QTest::newRow("percent sign typed") << int(FieldType::percent) << "12%" << "" << Value(12.0);
    // A minus without digits is an error, not zero and not blank.
    QTest::newRow("lone minus") << int(FieldType::number) << "-" << "Enter a number" << Value();
}

void TestRecordEditor::numbersAreCheckedAndStored()
{
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(Value, stored);
    RecordEditor *editor = open({makeField(QStringLiteral("amount"), FieldType(type))});
    setText(editor, QStringLiteral("amount"), typed);
    clickSave(editor);
    QCOMPARE(editor->messageOf(QStringLiteral("amount")), message);
    // Rows that must fail end here, after checking that no save was called; waiting for saved
    // values would only time out.
    if (!message.isEmpty()) {
        QCOMPARE(m_save.calls, 0);
        return;
    }
    QTRY_VERIFY(m_save.last.has_value());
    const Value saved = m_save.last->value(QStringLiteral("amount"));
    // The kind is compared apart from the value, so an integer in place of a real is caught
    // however Value compares the two.
    QCOMPARE(saved.kind(), stored.kind());
    QCOMPARE(saved, stored);
}

// A real without a fraction shows without a decimal point, so 14000.0 reads "14000". No value and
// zero must look different: the first leaves the box empty, the second shows "0".
void TestRecordEditor::initialTextsOfNumbers_data()
{
    QTest::addColumn<Value>("initial");
    QTest::addColumn<QString>("shown");
    QTest::newRow("whole real") << Value(14000.0) << "14000";
    QTest::newRow("fraction") << Value(12.5) << "12.5";
    QTest::newRow("whole number") << Value(qint64(7)) << "7";
    QTest::newRow("nothing") << Value() << "";
    QTest::newRow("zero") << Value(0.0) << "0";
}

void TestRecordEditor::initialTextsOfNumbers()
{
    QFETCH(Value, initial);
    QFETCH(QString, shown);
    RecordEditor *editor = open({makeField(QStringLiteral("total"), FieldType::money)},
                                {{QStringLiteral("total"), initial}});
    QCOMPARE(qobject_cast<QLineEdit *>(editor->control(QStringLiteral("total")))->text(), shown);
}

void TestRecordEditor::textThatIsNoNumberMustBeCorrected()
{
    // The stored value is text in a number field. It is shown as it is, so the user can see what
    // has to be corrected.
    RecordEditor *editor = open({makeField(QStringLiteral("count"), FieldType::number)},
                                {{QStringLiteral("count"), QStringLiteral("a dozen")}});
    auto *line = qobject_cast<QLineEdit *>(editor->control(QStringLiteral("count")));
    QCOMPARE(line->text(), QStringLiteral("a dozen"));
    // Saved without an edit: an untouched number field is checked all the same and is not passed
    // through like an untouched text.
    clickSave(editor);
    QCOMPARE(editor->messageOf(QStringLiteral("count")), QStringLiteral("Enter a number"));
    setText(editor, QStringLiteral("count"), QStringLiteral("12"));
    clickSave(editor);
    QTRY_VERIFY(m_save.last.has_value());
    QCOMPARE(m_save.last->value(QStringLiteral("count")), Value(12.0));
}

void TestRecordEditor::moneyAndPercentShowTheirSigns()
{
    // Set before the editor is opened, so the setting is in place when the fields are built.
    m_temp->database().settings.set(QStringLiteral("currency"), QStringLiteral("PKR"));
    RecordEditor *editor = open({makeField(QStringLiteral("total"), FieldType::money),
                                 makeField(QStringLiteral("rate"), FieldType::percent)});
    QStringList affixes;
    for (const QString &key : {QStringLiteral("total"), QStringLiteral("rate")}) {
        // The signs are labels inside the line edit, apart from its text, so they never become
        // part of the number that is read.
        for (QLabel *label : editor->control(key)->findChildren<QLabel *>())
            affixes << label->text();
    }
    // The currency carries a blank to part it from the amount that follows; the percent sign,
    // which comes after the number, has none.
    QCOMPARE(affixes, (QStringList{QStringLiteral("PKR "), QStringLiteral("%")}));
}

void TestRecordEditor::phonesMailsAndNumbersRunLeftToRightInARightToLeftScreen_data()
{
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("leftToRight");
    QTest::newRow("phone") << FieldType::phone << QStringLiteral("+92 42 1234567") << true;
    QTest::newRow("email") << FieldType::email << QStringLiteral("noor@example.com") << true;
    QTest::newRow("money") << FieldType::money << QStringLiteral("-1500") << true;
    QTest::newRow("percent") << FieldType::percent << QStringLiteral("12.5") << true;
    QTest::newRow("number") << FieldType::number << QStringLiteral("12") << true;
    // A name stays in the screen's direction, set at its start (the right).
    QTest::newRow("text") << FieldType::text << QStringLiteral("Noor Electronics") << false;
}

void TestRecordEditor::phonesMailsAndNumbersRunLeftToRightInARightToLeftScreen()
{
    QFETCH(FieldType, type);
    QFETCH(QString, text);
    QFETCH(bool, leftToRight);
    m_temp->database().settings.set(QStringLiteral("currency"), QStringLiteral("Rs"));
    // The layout direction belongs to the whole application, so it has to be set before the editor
    // is built and put back afterwards.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    // A guard and not a last line, because a failing QCOMPARE returns from the test at once and
    // would leave later tests running right to left.
    const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    RecordEditor *editor = open({makeField(QStringLiteral("value"), type)});
    auto *line = qobject_cast<QLineEdit *>(editor->control(QStringLiteral("value")));
    QVERIFY(line);
    QTest::keyClicks(line, text);
    QCOMPARE(line->text(), text);
    // Where the typed text begins: at the left edge of the box, or at the right.
    line->setCursorPosition(0);
    // The cursor now stands before the first character, so its rectangle tells where the text
    // begins; the left half of the box counts as the left edge.
    const bool startsAtTheLeft = line->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() < line->width() / 2;
    QCOMPARE(startsAtTheLeft, leftToRight);
    QCOMPARE(line->layoutDirection(), leftToRight ? Qt::LeftToRight : Qt::RightToLeft);
    // The currency symbol stands before the amount, as "Rs 5,000" is shown.
    for (QLabel *affix : line->findChildren<QLabel *>()) {
        // True for the currency label and false for the percent sign. The comparison below thus
        // checks both ways: "Rs" must lie in the left half of the box and "%" in the right half.
        // Rows whose box has no label pass through without a check.
        const bool before = affix->text().trimmed() == QStringLiteral("Rs");
        QCOMPARE(affix->geometry().center().x() < line->width() / 2, before);
    }
}

void TestRecordEditor::multilineIsFourLinesHigh()
{
    // Two lines of text, so the height of four is shown not to come from the content.
    RecordEditor *editor = open({makeField(QStringLiteral("notes"), FieldType::multiline)},
                                {{QStringLiteral("notes"), QStringLiteral("one\ntwo")}});
    auto *box = qobject_cast<QPlainTextEdit *>(editor->control(QStringLiteral("notes")));
    QVERIFY(box);
    QCOMPARE(box->toPlainText(), QStringLiteral("one\ntwo"));
    const int lines = box->fontMetrics().lineSpacing();
    // The height must hold four lines and stay under five plus 24 pixels for frame and margins.
    // With a line spacing of 17 that is from 68 up to, but not including, 109.
    QVERIFY2(box->height() >= 4 * lines && box->height() < 5 * lines + 24, qPrintable(QString::number(box->height())));
}

void TestRecordEditor::hintShowsInTheEmptyBox()
{
    TranslationsAccess::setTable(QStringLiteral("de"), {{QStringLiteral("Honda CD 70, Samsung A15, LG fridge..."),
                                                         QStringLiteral("Honda CD 70, Samsung A15, LG-Kühlschrank...")}});
    FieldDefinition item = makeField(QStringLiteral("item"), FieldType::text, true);
    item.hint = QStringLiteral("Honda CD 70, Samsung A15, LG fridge...");
    RecordEditor *editor = open({item});
    // The hint is looked up in the translation table before it is shown; the definition itself
    // holds the English text.
    QCOMPARE(qobject_cast<QLineEdit *>(editor->control(QStringLiteral("item")))->placeholderText(),
             QStringLiteral("Honda CD 70, Samsung A15, LG-Kühlschrank..."));
    // A required field has a star after its label. "Item" has no entry in the table and stays as
    // it is.
    QCOMPARE(editor->findChild<QWidget *>(QStringLiteral("field_item"))->findChild<QLabel *>(QStringLiteral("caption"))->text(),
             QStringLiteral("Item *"));
}

void TestRecordEditor::referencesAreSortedWithNoneWhenOptional()
{
    RecordDatabase &data = m_temp->database();
    // The records go in neither by name nor by id, so the order checked below has to come from
    // sorting.
    data.put(Record(QStringLiteral("customers"), QStringLiteral("b"), {{QStringLiteral("name"), QStringLiteral("Banana")}}));
    data.put(Record(QStringLiteral("customers"), QStringLiteral("a"), {{QStringLiteral("name"), QStringLiteral("apple")}}));
    data.put(Record(QStringLiteral("customers"), QStringLiteral("c"), {{QStringLiteral("name"), QStringLiteral("Cherry")}}));
    RecordEditor *editor = open({makeRef(QStringLiteral("customer"), QStringLiteral("customers"), false)},
                                {{QStringLiteral("customer"), QStringLiteral("b")}});
    auto *combo = qobject_cast<QComboBox *>(editor->control(QStringLiteral("customer")));
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    // Sorted by name without regard to case: by plain character codes "apple" would come after
    // "Cherry". The item for no reference stands before the sorted names.
    QCOMPARE(items, (QStringList{QStringLiteral("None"), QStringLiteral("apple"), QStringLiteral("Banana"),
                                 QStringLiteral("Cherry")}));
    // The value given was the id "b", so the selection follows the record and not a place in the
    // list.
    QCOMPARE(combo->currentText(), QStringLiteral("Banana"));
    QVERIFY(!editor->findChild<QLabel *>(QStringLiteral("emptyReference")));
}

void TestRecordEditor::choosingNoneSavesNothing()
{
    RecordDatabase &data = m_temp->database();
    data.put(Record(QStringLiteral("customers"), QStringLiteral("a"), {{QStringLiteral("name"), QStringLiteral("Amina")}}));
    RecordEditor *editor = open({makeRef(QStringLiteral("customer"), QStringLiteral("customers"), false)},
                                {{QStringLiteral("customer"), QStringLiteral("a")}});
    auto *combo = qobject_cast<QComboBox *>(editor->control(QStringLiteral("customer")));
    // Index 0 is the None item, which an optional reference has before its records.
    combo->setCurrentIndex(0);
    Q_EMIT combo->activated(0);
    clickSave(editor);
    QTRY_VERIFY(m_save.last.has_value());
    // The key must be present and hold none, so whoever saves can tell a cleared reference from a
    // field that was not on the form.
    QVERIFY(m_save.last->contains(QStringLiteral("customer")));
    QVERIFY(m_save.last->value(QStringLiteral("customer")).isNone());
}

void TestRecordEditor::requiredReferenceHasNoNone()
{
    m_temp->database().put(
        Record(QStringLiteral("customers"), QStringLiteral("a"), {{QStringLiteral("name"), QStringLiteral("Amina")}}));
    RecordEditor *editor = open({makeRef(QStringLiteral("customer"), QStringLiteral("customers"), true)});
    auto *combo = qobject_cast<QComboBox *>(editor->control(QStringLiteral("customer")));
    QCOMPARE(combo->count(), 1);
    QCOMPARE(combo->itemText(0), QStringLiteral("Amina"));
    // Nothing is chosen in advance, even with a single record. The user has to pick, and saving
    // before that is refused as a missing entry.
    QCOMPARE(combo->currentIndex(), -1);
    clickSave(editor);
    QCOMPARE(editor->messageOf(QStringLiteral("customer")), QStringLiteral("Required"));
    combo->setCurrentIndex(0);
    Q_EMIT combo->activated(0);
    clickSave(editor);
    QTRY_VERIFY(m_save.last.has_value());
    // What is handed over is the id of the record, not the name shown in the list.
    QCOMPARE(m_save.last->value(QStringLiteral("customer")), Value(QStringLiteral("a")));
}

void TestRecordEditor::emptyReferencedTableAsksToAddFirst()
{
    RecordEditor *editor = open({makeRef(QStringLiteral("customer"), QStringLiteral("customers"), true)});
    auto *note = editor->findChild<QLabel *>(QStringLiteral("emptyReference"));
    QVERIFY(note);
    // The note names the referenced table, so the user knows what to add.
    QCOMPARE(note->text(), QStringLiteral("Add customers first."));
    QCOMPARE(qobject_cast<QComboBox *>(editor->control(QStringLiteral("customer")))->count(), 0);
    // With nothing to choose from, the field still counts as required and the save is stopped.
    clickSave(editor);
    QCOMPARE(editor->messageOf(QStringLiteral("customer")), QStringLiteral("Required"));
}

void TestRecordEditor::choiceHasNoEmptyItem()
{
    // Optional, and still without a None item, unlike an optional reference.
    FieldDefinition method = makeField(QStringLiteral("method"), FieldType::choice);
    method.choices = {QStringLiteral("Cash"), QStringLiteral("Cheque")};
    TranslationsAccess::setTable(QStringLiteral("de"), {{QStringLiteral("Cheque"), QStringLiteral("Scheck")}});
    RecordEditor *editor = open({method}, {{QStringLiteral("method"), QStringLiteral("Cash")}});
    auto *combo = qobject_cast<QComboBox *>(editor->control(QStringLiteral("method")));
    QCOMPARE(combo->count(), 2);
    // The list shows translated texts, while the value behind an item remains the text from the
    // definition.
    QCOMPARE(combo->itemText(1), QStringLiteral("Scheck"));
    QCOMPARE(combo->currentIndex(), 0);
    combo->setCurrentIndex(1);
    Q_EMIT combo->activated(1);
    // The working values follow the choice at once, before Save is pressed.
    QCOMPARE(editor->workingValues().value(QStringLiteral("method")), Value(QStringLiteral("Cheque")));
    clickSave(editor);
    QTRY_VERIFY(m_save.last.has_value());
    // Stored as the English choice, whatever the language shows.
    QCOMPARE(m_save.last->value(QStringLiteral("method")), Value(QStringLiteral("Cheque")));
}

void TestRecordEditor::choiceOutsideTheListFailsWhenRequired()
{
    FieldDefinition status = makeField(QStringLiteral("status"), FieldType::choice, true);
    status.choices = {QStringLiteral("Active"), QStringLiteral("Closed")};
    RecordEditor *editor = open({status}, {{QStringLiteral("status"), QStringLiteral("Lost")}});
    // A stored value that is not among the choices selects nothing and is not added to the list.
    QCOMPARE(qobject_cast<QComboBox *>(editor->control(QStringLiteral("status")))->currentIndex(), -1);
    clickSave(editor);
    // The unknown stored value does not count as an entry, so the required check fails until the
    // user picks one of the choices.
    QCOMPARE(editor->messageOf(QStringLiteral("status")), QStringLiteral("Required"));
    QCOMPARE(m_save.calls, 0);
}

void TestRecordEditor::storedDateShowsAndPickingStoresIsoText()
{
    // The stored value has a time of day. The field shows and starts from its date part, and after
    // a pick the value is a bare date.
    RecordEditor *editor = open({makeField(QStringLiteral("when"), FieldType::date, true)},
                                {{QStringLiteral("when"), QStringLiteral("2024-03-05T10:30:00")}});
    auto *text = editor->control(QStringLiteral("when"))->findChild<QLabel *>(QStringLiteral("dateText"));
    QCOMPARE(text->text(), QStringLiteral("05 Mar 2024"));
    QCOMPARE(editor->pickerStartDate(QStringLiteral("when")), QDate(2024, 3, 5));

    QTest::mouseClick(qobject_cast<QPushButton *>(editor->control(QStringLiteral("when"))), Qt::LeftButton);
    QDialog *picker = nullptr;
    QTRY_VERIFY((picker = editor->findChild<QDialog *>(QStringLiteral("datePicker"))) && picker->isVisible());
    auto *calendar = picker->findChild<QCalendarWidget *>();
    // The calendar is limited to 1 January 1950 up to 1 January 2100; a stored date outside is
    // moved to the nearer end, as the rows for the picker's start show.
    QCOMPARE(calendar->minimumDate(), QDate(1950, 1, 1));
    QCOMPARE(calendar->maximumDate(), QDate(2100, 1, 1));
    QCOMPARE(calendar->selectedDate(), QDate(2024, 3, 5));
    // This moves the calendar inside the dialog only; the field takes the date when the dialog is
    // accepted.
    calendar->setSelectedDate(QDate(2024, 4, 7));
    picker->accept();
    // Waited for, because the picked date arrives after the dialog has closed. The label is set
    // along with it and needs no wait of its own.
    QTRY_COMPARE(editor->workingValues().value(QStringLiteral("when")), Value(QStringLiteral("2024-04-07")));
    QCOMPARE(text->text(), QStringLiteral("07 Apr 2024"));
    clickSave(editor);
    QTRY_VERIFY(m_save.last.has_value());
    QCOMPARE(m_save.last->value(QStringLiteral("when")), Value(QStringLiteral("2024-04-07")));
}

// Dates outside the range go to its nearer end: 1890 starts at 1950-01-01 and 2150 at 2100-01-01.
// The last day itself is inside and stays. With no value, or one that is no date, the start is
// today, which the fixed clock sets to 14 February 2025.
void TestRecordEditor::pickerStartsInsideItsRange_data()
{
    QTest::addColumn<Value>("stored");
    QTest::addColumn<QDate>("start");
    QTest::newRow("before 1950") << Value(QStringLiteral("1890-06-01")) << QDate(1950, 1, 1);
    QTest::newRow("after 2100") << Value(QStringLiteral("2150-06-01")) << QDate(2100, 1, 1);
    QTest::newRow("last day") << Value(QStringLiteral("2100-01-01")) << QDate(2100, 1, 1);
    QTest::newRow("no date: today") << Value() << QDate(2025, 2, 14);
    QTest::newRow("not a date: today") << Value(QStringLiteral("soon")) << QDate(2025, 2, 14);
}

void TestRecordEditor::pickerStartsInsideItsRange()
{
    QFETCH(Value, stored);
    QFETCH(QDate, start);
    // Has to be made before the editor and live until the comparison, so that "today" is the same
    // day on any run.
    FixedClock clock(QDate(2025, 2, 14));
    RecordEditor *editor = open({makeField(QStringLiteral("when"), FieldType::date)},
                                {{QStringLiteral("when"), stored}});
    // Asks the editor for the start date directly, without opening the dialog.
    QCOMPARE(editor->pickerStartDate(QStringLiteral("when")), start);
}

void TestRecordEditor::cancellingThePickerChangesNothing()
{
    RecordEditor *editor = open({makeField(QStringLiteral("when"), FieldType::date)},
                                {{QStringLiteral("when"), QStringLiteral("2024-03-05")}});
    QTest::mouseClick(qobject_cast<QPushButton *>(editor->control(QStringLiteral("when"))), Qt::LeftButton);
    QDialog *picker = nullptr;
    QTRY_VERIFY((picker = editor->findChild<QDialog *>(QStringLiteral("datePicker"))));
    // Another day is selected first; otherwise an unchanged field would prove nothing about
    // cancelling.
    picker->findChild<QCalendarWidget *>()->setSelectedDate(QDate(2024, 4, 7));
    picker->reject();
    // Waits until the dialog is gone, so a late change to the field would have had its chance to
    // show.
    QTRY_VERIFY(!editor->findChild<QDialog *>(QStringLiteral("datePicker")));
    QCOMPARE(editor->workingValues().value(QStringLiteral("when")), Value(QStringLiteral("2024-03-05")));
}

// The part that is entered replaces its own part of the start date and the others stay: the year
// gives 2025-03-05, the month 2024-07-05 and the day 2024-03-17.
void TestRecordEditor::typedYearMonthOrDayIsTheDatePicked_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("stored");
    // The picker opens at 5 March 2024.
    QTest::newRow("year typed, Enter") << "year" << "2025-03-05";
    QTest::newRow("month chosen, OK") << "month" << "2024-07-05";
    QTest::newRow("day typed, Enter") << "day" << "2024-03-17";
    QTest::newRow("year typed, OK clicked") << "year then OK" << "2025-03-05";
}

void TestRecordEditor::typedYearMonthOrDayIsTheDatePicked()
{
    QFETCH(QString, how);
    QFETCH(QString, stored);
    RecordEditor *editor = open({makeField(QStringLiteral("when"), FieldType::date, true)},
                                {{QStringLiteral("when"), QStringLiteral("2024-03-05")}});
    QTest::mouseClick(qobject_cast<QPushButton *>(editor->control(QStringLiteral("when"))), Qt::LeftButton);
    QDialog *picker = nullptr;
    QTRY_VERIFY((picker = editor->findChild<QDialog *>(QStringLiteral("datePicker"))) && picker->isVisible());
    // Keys and clicks go to the parts of the calendar next, so the window has to be on screen
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(picker));
    auto *calendar = picker->findChild<QCalendarWidget *>();
    auto *okButton = picker->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);

    // Covers both year rows; they part again below, at how the year is confirmed.
    if (how.startsWith(QLatin1String("year"))) {
        // The object names starting with qt_calendar are those QCalendarWidget gives its own inner
        // widgets. They are not part of Qt's documented interface, so the checks for null here
        // point to a renamed widget if a Qt update breaks the test.
        auto *yearButton = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_yearbutton"));
        QVERIFY(yearButton);
        QTest::mouseClick(yearButton, Qt::LeftButton);
        auto *yearBox = calendar->findChild<QSpinBox *>(QStringLiteral("qt_calendar_yearedit"));
        QTRY_VERIFY(yearBox && yearBox->isVisible());
        // Selects the 2024 in the box so that the typed digits replace it instead of being added
        // to it.
        yearBox->selectAll();
        QTest::keyClicks(yearBox, QStringLiteral("2025"));
        // Enter must both take the year and close the picker. In the other row the year is still
        // being edited when OK is clicked, and it must not be lost.
        if (how == QLatin1String("year"))
            QTest::keyClick(yearBox, Qt::Key_Return);
        else
            QTest::mouseClick(okButton, Qt::LeftButton);
    } else if (how == QLatin1String("month")) {
        auto *monthButton = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
        QVERIFY(monthButton && monthButton->menu());
        const QList<QAction *> months = monthButton->menu()->actions();
        QVERIFY(months.size() >= 7);
        // The menu counts from 0, so entry 6 is July, as the next line confirms.
        months.at(6)->trigger();
        QCOMPARE(calendar->monthShown(), 7);
        QTest::mouseClick(okButton, Qt::LeftButton);
    } else {
        auto *days = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
        QVERIFY(days);
        // Typing a day edits the shown date's day; Enter takes it.
        QTest::keyClicks(days, QStringLiteral("17"));
        QTest::keyClick(days, Qt::Key_Return);
    }
    // The dialog may be hidden first and deleted later. Looking it up comes first on purpose: once
    // it is gone, the pointer is not touched any more.
    QTRY_VERIFY(!editor->findChild<QDialog *>(QStringLiteral("datePicker")) || !picker->isVisible());
    QTRY_COMPARE(editor->workingValues().value(QStringLiteral("when")), Value(stored));
}

void TestRecordEditor::opensWithItsFirstFieldFocused()
{
    RecordEditor *editor = open({makeField(QStringLiteral("name"), FieldType::text, true),
                                 makeField(QStringLiteral("phone"), FieldType::phone)});
    // Qt reports a focus widget only while one of the program's windows is active, so the window
    // is activated and waited for.
    m_host->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_host->window()));
    QTRY_COMPARE(QApplication::focusWidget(), editor->control(QStringLiteral("name")));
}

void TestRecordEditor::escapeClosesWithoutSaving()
{
    RecordEditor *editor = open({makeField(QStringLiteral("name"), FieldType::text, true)});
    QSignalSpy finished(editor, &RecordEditor::finished);
    m_host->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_host->window()));
    // Something is entered before Escape, so closing is shown to drop unsaved input.
    setText(editor, QStringLiteral("name"), QStringLiteral("Amina"));
    QTest::keyClick(editor->control(QStringLiteral("name")), Qt::Key_Escape);
    QTRY_COMPARE(m_host->top(), m_host->base());
    QTRY_COMPARE(finished.size(), 1);
    // The argument of finished() is false when the page closes without a save.
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(m_save.calls, 0);
}

void TestRecordEditor::multilineTextLinesUpWithOneLineText()
{
    // Drawn by the theme's style sheet, as in the program.
    const QString sheet = qApp->styleSheet();
    lightAppTheme().apply();
    // Both fields start with the same letter, so the two positions measured differ by the boxes'
    // insets and not by the shape of the text.
    RecordEditor *editor = open({makeField(QStringLiteral("item"), FieldType::text),
                                 makeField(QStringLiteral("notes"), FieldType::multiline)},
                                {{QStringLiteral("item"), QStringLiteral("x")}, {QStringLiteral("notes"), QStringLiteral("x")}});
    auto *line = qobject_cast<QLineEdit *>(editor->control(QStringLiteral("item")));
    auto *box = qobject_cast<QPlainTextEdit *>(editor->control(QStringLiteral("notes")));
    line->setCursorPosition(0);
    box->moveCursor(QTextCursor::Start);
    // Where the first character starts (the text cursor before it), from
    // each box's own left edge.
    const int lineText = line->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    const QPoint boxCursor = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    // A QPlainTextEdit reports its cursor relative to the viewport inside its frame, so the point
    // is mapped to the box before it can be compared with the line edit.
    const int boxText = box->viewport()->mapTo(box, boxCursor).x();
    // The style sheet is put back before the check, because a failing check returns at once and
    // would leave the theme on for later tests.
    qApp->setStyleSheet(sheet);
    // One pixel of difference is allowed for rounding of the cursor rectangles.
    QVERIFY2(std::abs(lineText - boxText) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(lineText).arg(boxText)));
}

void TestRecordEditor::toggleStoredAsTextTrueShowsOff()
{
    // One toggle gets the text "true" and the other a real boolean. Only the boolean counts as on.
    RecordEditor *editor = open({makeField(QStringLiteral("vip"), FieldType::toggle),
                                 makeField(QStringLiteral("member"), FieldType::toggle)},
                                {{QStringLiteral("vip"), QStringLiteral("true")}, {QStringLiteral("member"), true}});
    auto *vip = qobject_cast<ToggleSwitch *>(editor->control(QStringLiteral("vip")));
    auto *member = qobject_cast<ToggleSwitch *>(editor->control(QStringLiteral("member")));
    QVERIFY(!vip->isChecked());
    QVERIFY(member->isChecked());
    QTest::mouseClick(vip, Qt::LeftButton);
    QVERIFY(vip->isChecked());
    clickSave(editor);
    QTRY_VERIFY(m_save.last.has_value());
    // After the click the value is a real boolean and the stored text is gone.
    QCOMPARE(m_save.last->value(QStringLiteral("vip")), Value(true));
    QCOMPARE(m_save.last->value(QStringLiteral("member")), Value(true));
}

void TestRecordEditor::storeErrorShowsBannerAndKeepsEntries()
{
    TranslationsAccess::setTable(QStringLiteral("de"), {{QStringLiteral("Item sold is required."),
                                                         QStringLiteral("Artikel fehlt.")}});
    FieldDefinition method = makeField(QStringLiteral("method"), FieldType::choice);
    method.choices = {QStringLiteral("Cash"), QStringLiteral("Cheque")};
    RecordEditor *editor = open({makeField(QStringLiteral("name"), FieldType::text),
                                 makeField(QStringLiteral("amount"), FieldType::money), method,
                                 makeField(QStringLiteral("vip"), FieldType::toggle)});
    setText(editor, QStringLiteral("name"), QStringLiteral("Amina"));
    setText(editor, QStringLiteral("amount"), QStringLiteral("250"));
    auto *combo = qobject_cast<QComboBox *>(editor->control(QStringLiteral("method")));
    combo->setCurrentIndex(1);
    Q_EMIT combo->activated(1);
    QTest::mouseClick(editor->control(QStringLiteral("vip")), Qt::LeftButton);

    // Set after the editor was opened, which works because the operation reads the fake when it
    // runs. The text is the English one, and the banner has to show its translation.
    m_save.refuseWith = QStringLiteral("Item sold is required.");
    clickSave(editor);
    MessageBanner *banner = nullptr;
    QTRY_VERIFY((banner = editor->findChild<MessageBanner *>()));
    QCOMPARE(banner->message(), QStringLiteral("Artikel fehlt."));
    QCOMPARE(editor->errorText(), std::optional<QString>(QStringLiteral("Artikel fehlt.")));
    // A refusal leaves the page open with the text, amount, choice and toggle as they were
    // entered, so the user can correct and save again.
    QCOMPARE(m_host->top(), editor);
    QCOMPARE(qobject_cast<QLineEdit *>(editor->control(QStringLiteral("name")))->text(), QStringLiteral("Amina"));
    QCOMPARE(qobject_cast<QLineEdit *>(editor->control(QStringLiteral("amount")))->text(), QStringLiteral("250"));
    QCOMPARE(combo->currentIndex(), 1);
    QVERIFY(qobject_cast<ToggleSwitch *>(editor->control(QStringLiteral("vip")))->isChecked());

    // A second save that succeeds closes the page.
    QPointer<RecordEditor> alive(editor);
    clickSave(editor);
    QTRY_VERIFY(m_save.last.has_value());
    // The refused call and the good one; the refusal cleared itself when it was thrown.
    QCOMPARE(m_save.calls, 2);
    QCOMPARE(m_save.last->value(QStringLiteral("name")), Value(QStringLiteral("Amina")));
    QCOMPARE(m_save.last->value(QStringLiteral("amount")), Value(250.0));
    QCOMPARE(m_save.last->value(QStringLiteral("method")), Value(QStringLiteral("Cheque")));
    // The editor is deleted some time after it closes, so this waits for the QPointer to become
    // null. From here on neither editor nor its controls may be used.
    QTRY_VERIFY(!alive);
    QCOMPARE(m_host->top(), m_host->base());
}

void TestRecordEditor::bannerStaysWhenALaterCheckFails()
{
    RecordEditor *editor = open({makeField(QStringLiteral("name"), FieldType::text, true)});
    setText(editor, QStringLiteral("name"), QStringLiteral("Amina"));
    m_save.refuseWith = QStringLiteral("Refused.");
    clickSave(editor);
    QTRY_VERIFY(editor->findChild<MessageBanner *>());
    // An empty text types nothing and just clears the box, which leaves the required field blank.
    setText(editor, QStringLiteral("name"), QString());
    clickSave(editor);
    QCOMPARE(editor->messageOf(QStringLiteral("name")), QStringLiteral("Required"));
    // The second press fails in the checks and never gets to a new save, so the banner of the last
    // refusal is still the latest word from the store.
    QCOMPARE(editor->findChild<MessageBanner *>()->message(), QStringLiteral("Refused."));
}

void TestRecordEditor::doubleClickSavesOnce()
{
    // Keeps the first save pending for 200 ms, so the clicks that follow arrive while it is
    // running.
    m_save.delay = std::chrono::milliseconds(200);
    RecordEditor *editor = open({makeField(QStringLiteral("name"), FieldType::text, true)});
    setText(editor, QStringLiteral("name"), QStringLiteral("Amina"));
    auto *button = editor->findChild<QPushButton *>(QStringLiteral("saveButton"));
    QTest::mouseDClick(button, Qt::LeftButton);
    // A further press after the double click; it must be ignored as well while the save is
    // pending.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(editor->saving());
    QTRY_VERIFY(m_save.last.has_value());
    // Read once the save has finished, by which time a second call would have been counted.
    QCOMPARE(m_save.calls, 1);
}

void TestRecordEditor::failedWriteIsShownNotSwallowed()
{
    RecordEditor *editor = open({makeField(QStringLiteral("name"), FieldType::text, true)});
    setText(editor, QStringLiteral("name"), QStringLiteral("Amina"));
    // Thrown as a std::runtime_error and not as a StoreError; its text must reach the banner just
    // the same.
    m_save.failWith = QStringLiteral("document too large");
    clickSave(editor);
    MessageBanner *banner = nullptr;
    QTRY_VERIFY((banner = editor->findChild<MessageBanner *>()));
    QCOMPARE(banner->message(), QStringLiteral("document too large"));
    QCOMPARE(m_host->top(), editor);
    // The editor must leave its saving state after a failure, or the next press would be ignored
    // as a double click is.
    QVERIFY(!editor->saving());
    // A second press tries again.
    clickSave(editor);
    QTRY_VERIFY(m_save.last.has_value());
    QCOMPARE(m_save.calls, 2);
}

void TestRecordEditor::closingWithoutSavingCallsNothing()
{
    const ValueMap initial{{QStringLiteral("name"), QStringLiteral("Amina")}};
    RecordEditor *editor = open({makeField(QStringLiteral("name"), FieldType::text)}, initial);
    QSignalSpy finished(editor, &RecordEditor::finished);
    // The text is changed first, so closing is shown to discard an edit and not merely an
    // untouched form.
    setText(editor, QStringLiteral("name"), QStringLiteral("Changed"));
    QTest::mouseClick(editor->findChild<QToolButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
    // Compared without waiting: the close button ends the page within the click.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(m_save.calls, 0);
    QCOMPARE(m_host->top(), m_host->base());
}

void TestRecordEditor::buttonLabelIsTranslated()
{
    TranslationsAccess::setTable(QStringLiteral("de"), {{QStringLiteral("Save payment"), QStringLiteral("Zahlung sichern")}});
    RecordEditor *editor = open({makeField(QStringLiteral("name"), FieldType::text)}, {}, QStringLiteral("Save payment"));
    // The label is given in English and looked up in the table when shown, while the title below
    // has no entry and stays unchanged.
    QCOMPARE(editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->text(), QStringLiteral("Zahlung sichern"));
    QCOMPARE(editor->title(), QStringLiteral("Test form"));
}

void TestRecordEditor::closeTooltipIsTheToolkits_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("English") << "en" << "Close";
    QTest::newRow("German") << "de" << "Schlie\u00dfen";
    QTest::newRow("Japanese") << "ja" << "\u9589\u3058\u308b";
}

void TestRecordEditor::closeTooltipIsTheToolkits()
{
    QFETCH(QString, language);
    QFETCH(QString, tooltip);
    const QString qtTranslations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // English needs no file, as Qt's own texts are in English. For the other languages the row is
    // skipped where the file is missing, since the tooltip could not be translated then.
    if (language != QLatin1String("en") && !QFile::exists(qtTranslations + QStringLiteral("/qtbase_%1.qm").arg(language)))
        QSKIP("Qt's translations of the language are not installed");
    // The program's own table has a word of its own for it; Qt's wins.
    TranslationsAccess::setTable(language, {{QStringLiteral("Close"), QStringLiteral("Program close")}});
    // A default-made QLocale is a copy of the present default locale, kept so it can be put back
    // below.
    const QLocale locale;
    applyToolkitLanguage(language);
    RecordEditor *editor = open({makeField(QStringLiteral("name"), FieldType::text)});
    // The tooltip is copied out here and compared as the last step, so a failing comparison cannot
    // leave the language or the locale changed for the tests that follow.
    const QString shown = editor->findChild<QToolButton *>(QStringLiteral("closeButton"))->toolTip();
    applyToolkitLanguage(QStringLiteral("en"));
    QLocale::setDefault(locale);
    QCOMPARE(shown, tooltip);
}

// Makes the main() that creates the application and runs the slots. The moc output is included
// after it because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestRecordEditor)
#include "tst_record_editor.moc"
