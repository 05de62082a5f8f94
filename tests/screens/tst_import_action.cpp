// "Import from CSV or Excel" from a record list: the picked file becomes
// records and the snack bar says how many, with each skip message once; a
// file that cannot be read says why in English, whatever the language, and
// creates nothing.
#include "core/record_store.h"
#include "screens/busy_overlay.h"
#include "screens/import_action.h"
#include "screens/record_list_screen.h"
#include "screens/snack_bar.h"
#include "support/fake_file_dialogs.h"
#include "support/temp_store.h"
#include "support/test_definition.h"
#include "support/translations_access.h"
#include "support/zip_builder.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QtTest>

using namespace kestrum;

namespace {

// Without QIODevice::Text the line ends stay "\n" on every platform. The QFile closes as it goes
// out of scope, so the caller gets the path of a finished file.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// Runs the action over the page and gives the snack bar's text, or "" when
// none showed.
QString runImport(QWidget &page, RecordStore &store, const TableDefinition &table)
{
    // awaitTask returns once the import is done, so the bar is looked for after the outcome is
    // known, anywhere in the page's window.
    awaitTask(importIntoTable(&page, store, table));
    const SnackBar *bar = page.window()->findChild<SnackBar *>();
    return bar ? bar->text() : QString();
}

// Imports a file that cannot be read into an empty shop and gives the snack
// bar's text; when asked, in German with tr marking what it translates.
QString readFailureShown(const QString &name, const QByteArray &bytes, bool inGerman = false)
{
    QTemporaryDir dir;
    TempStore temp(testDefinition());
    ScopedFakeFileDialogs dialogs;
    dialogs->openAnswer = writeFile(dir, name, bytes);
    // The language is set before the page exists and stays set after this function returns;
    // cleanup() puts it back.
    if (inGerman) {
        TranslationsAccess::setTable(QStringLiteral("de"), {});
        TranslationsAccess::markTranslations();
    }
    QWidget page;
    page.show();
    const QString shown = runImport(page, temp.store(), testDefinition().tables[0]);
    // QCOMPARE cannot be used here, as it returns without a value. The text given instead matches
    // no expected message, so the caller's comparison fails.
    if (temp.database().table("customers").size() != 0)
        return QStringLiteral("records were created");
    return shown;
}

} // namespace

class TestImportAction : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, also when a check has failed,
    // so the German table of one row cannot leak into the next.
    void cleanup() { TranslationsAccess::reset(); }
    void importsAndReportsWithEachMessageOnce();
    void showsReadFailuresInEnglish_data();
    void showsReadFailuresInEnglish();
    void readFailureStaysEnglishInAnotherLanguage_data();
    void readFailureStaysEnglishInAnotherLanguage();
    void cancellingShowsNothing();
    void refusesAPickedFileOverTheLimit();
    void listEntryImportsIntoItsTable();
};

void TestImportAction::importsAndReportsWithEachMessageOnce()
{
    QTemporaryDir dir;
    TempStore temp(testDefinition());
    ScopedFakeFileDialogs dialogs;
    // Five data rows split by semicolons, two of them without a name: 3 become records, and the 2
    // skipped rows share one message.
    dialogs->openAnswer = writeFile(dir, "customers.csv", "Name;Phone\nAyesha;1\n;2\nBilal;3\n;4\nSara;5\n");
    QWidget page;
    page.resize(600, 400);
    page.show();

    QCOMPARE(runImport(page, temp.store(), testDefinition().tables[0]),
             QStringLiteral("Imported 3 customers. Skipped a row with a missing required value."));
    QCOMPARE(dialogs->askedExtensions, (QStringList{"csv", "tsv", "txt", "xlsx"}));
    QCOMPARE(temp.database().table("customers").size(), 3);
    QVERIFY(!page.findChild<BusyOverlay *>()); // the progress veil went away
}

void TestImportAction::showsReadFailuresInEnglish_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << "a.csv" << QByteArray() << "The file is empty.";
    // A single byte says nothing about the format, so this message can only come from the ending
    // of the name.
    QTest::newRow("old xls") << "a.xls" << QByteArray("x") << "Old .xls files are not supported. Save the file as .xlsx or .csv.";
    QTest::newRow("header only") << "a.csv" << QByteArray("Name\n") << "The file needs a header row and at least one data row.";
    ZipBuilder encrypted;
    encrypted.add("xl/workbook.xml", "<workbook/>", false);
    // Bit 0 of a ZIP entry's flags marks it as encrypted. The test hands over plain XML and sets
    // just that bit, so the flag alone must lead to the refusal.
    encrypted.entries.back().flags = 1;
    QTest::newRow("encrypted workbook") << "a.xlsx" << encrypted.build()
                                        << "Password-protected XLSX files are not supported.";
    ZipBuilder bomb;
    bomb.add("xl/workbook.xml", QByteArray());
    // The declared size is 256 × 1024 × 1024 = 268,435,456, and the data unpacks to one byte more.
    // The entry thus claims less than it holds, and the import must still stop with a message and
    // create no records.
    bomb.entries.back().compressed = deflatedRun(268'435'457, '<');
    bomb.entries.back().declaredSize = 268'435'456;
    QTest::newRow("zip bomb") << "a.xlsx" << bomb.build() << "An XLSX archive entry expands beyond the safe limit.";
}

void TestImportAction::showsReadFailuresInEnglish()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(readFailureShown(name, bytes), shown);
}

void TestImportAction::readFailureStaysEnglishInAnotherLanguage_data()
{
    // Goes first because it adds the columns that newRow needs. Its rows are run again here, now
    // in German.
    showsReadFailuresInEnglish_data();
    ZipBuilder broken;
    broken.add("xl/workbook.xml", "<workbook><sheets>");
    QTest::newRow("a part named in the message")
        << "a.xlsx" << broken.build() << "The XLSX file contains invalid workbook metadata.";
    ZipBuilder noWorkbook;
    noWorkbook.add("xl/styles.xml", "<styleSheet/>");
    QTest::newRow("a missing part") << "a.xlsx" << noWorkbook.build() << "The XLSX file is missing xl/workbook.xml.";
}

// The message is shown as written, once: no piece of it passes through tr.
void TestImportAction::readFailureStaysEnglishInAnotherLanguage()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(readFailureShown(name, bytes, true), shown);
}

// openAnswer is left unset, which the fake takes as a cancelled dialog. openCalls shows the dialog
// was asked once, so the empty text does not come from an import that never started.
void TestImportAction::cancellingShowsNothing()
{
    TempStore temp(testDefinition());
    ScopedFakeFileDialogs dialogs;
    QWidget page;
    page.show();
    QCOMPARE(runImport(page, temp.store(), testDefinition().tables[0]), QString());
    QCOMPARE(dialogs->openCalls, 1);
}

void TestImportAction::refusesAPickedFileOverTheLimit()
{
    QTemporaryDir dir;
    TempStore temp(testDefinition());
    ScopedFakeFileDialogs dialogs;
    // 15 × 1024 × 1024 = 15,728,640, so this file is one byte over 15 MB.
    dialogs->openAnswer = writeFile(dir, "big.csv", QByteArray(15'728'641, 'a'));
    QWidget page;
    page.show();
    QCOMPARE(runImport(page, temp.store(), testDefinition().tables[0]), QStringLiteral("The file is larger than 15 MB."));
}

void TestImportAction::listEntryImportsIntoItsTable()
{
    QTemporaryDir dir;
    TempStore temp(testDefinition());
    awaitTask(temp.store().load());
    ScopedFakeFileDialogs dialogs;
    dialogs->openAnswer = writeFile(dir, "people.csv", "name,phone\nAyesha,1\nBilal,2\n");
    RecordListScreen screen(temp.store(), testDefinition().tables[0]);
    // The test makes this connection itself so that new records reach the list. With the screen as
    // receiver, Qt drops it when the screen is destroyed, which happens before the store goes.
    QObject::connect(&temp.store(), &RecordStore::changed, &screen, &RecordListScreen::refresh);
    screen.resize(800, 600);
    screen.show();
    // The call is not awaited, so QTRY_VERIFY runs the event loop until the bar shows up.
    screen.onMoreAction(QStringLiteral("import"));
    QTRY_VERIFY(screen.findChild<SnackBar *>());
    QCOMPARE(screen.findChild<SnackBar *>()->text(), QStringLiteral("Imported 2 customers."));
    QCOMPARE(screen.shownRecords().size(), size_t(2));
}

QTEST_MAIN(TestImportAction)
#include "tst_import_action.moc"
