// The toolkit's file dialogs as the program opens them: in the user's
// documents folder (the home folder where there is none), never in the
// program's working folder, and listing only the kind of file asked for.
#include "screens/system_file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrum;

namespace {

// Opens a save or open dialog through SystemFileDialogs and checks its folder, its filter and that
// rejecting it yields no path. The chooser's task stays pending while the dialog is up, so the
// test starts it, finds the dialog by polling the visible top-level widgets, and rejects it before
// waiting for the answer. The expected folders rest on the temporary home that initTestCase() puts
// in the environment first.
QFileDialog *openDialog()
{
    QFileDialog *found = nullptr;
    (void)QTest::qWaitFor([&found] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
                found = dialog;
        }
        return found != nullptr;
    });
    return found;
}

} // namespace

class TestSystemFileDialogs : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QTemporaryDir m_workingFolder;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid() && m_workingFolder.isValid());
        qputenv("HOME", m_home.path().toUtf8());
        // On Linux the documents folder can be redirected by a file in the config folder, so that
        // folder moves too and the user's own setting plays no part.
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral(".config")).toUtf8());
        qunsetenv("XDG_DOCUMENTS_DIR");
        // A working folder apart from the home makes a dialog that starts there fail the folder
        // comparison.
        QVERIFY(QDir::setCurrent(m_workingFolder.path()));
    }

    void dialogsStartInTheDocumentsFolderAndListTheirKind_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("asked"); // the suggested name, or the extension to open
        QTest::addColumn<bool>("withDocuments");
        QTest::addColumn<QString>("filter");
        QTest::newRow("CSV export, no documents folder") << true << "agents.csv" << false << "*.csv";
        QTest::newRow("CSV export") << true << "agents.csv" << true << "*.csv";
        QTest::newRow("backup") << true << "kestrum-backup-2025-01-05.json" << true << "*.json";
        QTest::newRow("restore, no documents folder") << false << "json" << false << "*.json";
        QTest::newRow("restore") << false << "json" << true << "*.json";
    }

    void dialogsStartInTheDocumentsFolderAndListTheirKind()
    {
        QFETCH(bool, save);
        QFETCH(QString, asked);
        QFETCH(bool, withDocuments);
        QFETCH(QString, filter);
        const QString documents = QDir(m_home.path()).filePath(QStringLiteral("Documents"));
        // The rows share one home, so each creates or removes the folder itself; removing one that
        // does not exist also succeeds.
        if (withDocuments)
            QVERIFY(QDir().mkpath(documents));
        else
            QVERIFY(QDir(documents).removeRecursively());
        const QString expectedFolder = withDocuments ? documents : m_home.path();

        SystemFileDialogs dialogs;
        QCoro::Task<std::optional<QString>> chosen =
            save ? dialogs.chooseSavePath(asked) : dialogs.chooseOpenPath({asked});
        QFileDialog *dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(), QDir(expectedFolder).absolutePath());
        QCOMPARE(dialog->nameFilters(), QStringList{filter});
        if (save) {
            QCOMPARE(dialog->selectedFiles(), QStringList{QDir(expectedFolder).filePath(asked)});
            // For "agents.csv" the suffix is "csv", without the dot that the filter "*.csv" has.
            QCOMPARE(dialog->defaultSuffix(), QFileInfo(asked).suffix());
        }
        dialog->reject();
        // The task can finish only after the rejection above; waiting for it earlier would block
        // on an open dialog.
        QCOMPARE(QCoro::waitFor(std::move(chosen)), std::nullopt);
    }
};

QTEST_MAIN(TestSystemFileDialogs)
#include "tst_system_file_dialogs.moc"
