// Picking and saving files through the dialogs: the size limit before
// reading, cancelled dialogs, and saves that are written whole or fail aloud.
#include "exchange/files/file_dialogs.h"
#include "support/fake_file_dialogs.h"
#include "support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kestrum;

// The tests replace the system dialogs with a fake whose answers are set beforehand: a path to
// open, a path to save to, or nothing for a cancelled dialog. The real picking and saving code
// then works on real files in a temporary folder.
class FileDialogsTest : public QObject {
    Q_OBJECT

private:
    // resize gives the file its length without the test building 15 MB of content. The function
    // returns a value, so QVERIFY cannot be used in it and a failure ends the program instead.
    static QString writeSized(const QTemporaryDir &dir, const QString &name, qint64 size)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            qFatal("cannot make %s", qPrintable(path));
        return path;
    }

private Q_SLOTS:
    void pickRespectsTheSizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << qint64(0) << true;
        // The limit itself is still allowed; one byte more is refused.
        QTest::newRow("exactly the limit") << pickedFileLimit << true;
        QTest::newRow("one byte over") << pickedFileLimit + 1 << false;
    }

    void pickRespectsTheSizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        ScopedFakeFileDialogs dialogs;
        dialogs->openAnswer = writeSized(dir, QStringLiteral("shop.csv"), size);
        // Both outcomes are checked against the row: a file read without an error must be an
        // accepted one, and an error must belong to a refused one.
        try {
            const std::optional<PickedFile> picked =
                awaitTask(pickLimitedFile({QStringLiteral("csv"), QStringLiteral("xlsx")}));
            QVERIFY(accepted);
            QVERIFY(picked);
            QCOMPARE(picked->name, QStringLiteral("shop.csv"));
            QCOMPARE(picked->bytes.size(), size);
        } catch (const FileError &error) {
            QVERIFY(!accepted);
            QCOMPARE(error.message(), QStringLiteral("The file is larger than 15 MB."));
        }
        // Holds on both paths, since the dialog is asked before the size is known.
        QCOMPARE(dialogs->askedExtensions, QStringList({QStringLiteral("csv"), QStringLiteral("xlsx")}));
    }

    void cancelledDialogsGiveNothing()
    {
        // With no answer set, the fake behaves like a dialog the user closed.
        ScopedFakeFileDialogs dialogs;
        QVERIFY(!awaitTask(pickLimitedFile({})));
        // Cancelling is not an error: the save gives false and throws nothing. The suggested name
        // has reached the dialog all the same, as the next check shows.
        QVERIFY(!awaitTask(saveBytesAs(QStringLiteral("customers.csv"), QByteArray("x"))));
        QCOMPARE(dialogs->askedName, QStringLiteral("customers.csv"));
    }

    void saveWritesTheExactBytes()
    {
        QTemporaryDir dir;
        ScopedFakeFileDialogs dialogs;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        dialogs->saveAnswer = path;
        // A UTF-8 mark, a quoted comma and bare line feeds: a changed encoding or converted line
        // ends would show up in the comparison.
        const QByteArray bytes("\xEF\xBB\xBFNumber,Name\nC-1,\"a,b\"\n");
        QVERIFY(awaitTask(saveBytesAs(QStringLiteral("customers.csv"), bytes)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }

    void saveIntoAMissingFolderFailsWithTheFileName()
    {
        QTemporaryDir dir;
        ScopedFakeFileDialogs dialogs;
        // The folder "missing" is never created, so the file cannot be opened for writing.
        dialogs->saveAnswer = dir.filePath(QStringLiteral("missing/out.csv"));
        try {
            awaitTask(saveBytesAs(QStringLiteral("out.csv"), QByteArray("x")));
            QFAIL("the save did not fail");
        } catch (const FileError &error) {
            // The message names the file alone, without its folder.
            QCOMPARE(error.message(), QStringLiteral("Could not save out.csv."));
        }
    }

    void unreadablePickFails()
    {
        ScopedFakeFileDialogs dialogs;
        dialogs->openAnswer = QStringLiteral("/nonexistent/file.csv");
        QVERIFY_THROWS_EXCEPTION(FileError, awaitTask(pickLimitedFile({})));
    }
};

// The dialogs are fakes, so no GUI application is needed.
QTEST_GUILESS_MAIN(FileDialogsTest)
#include "tst_file_dialogs.moc"
