/*
 * Runs an import as one coroutine: pick a file, parse it on a worker thread, write the rows
 * through importRows, then report. A parse failure travels back as a value in the variant and is
 * thrown again on the awaiting side, so it joins the other failures in a single catch. Success and
 * failure both end in one report string, which is shown after the busy overlay has gone.
 */
#include "screens/import_action.h"

#include "core/definition/table_definition.h"
#include "core/record_store.h"
#include "core/text.h"
#include "core/translations.h"
#include "exchange/import/import_error.h"
#include "exchange/import/import_reader.h"
#include "exchange/import/import_rows.h"
#include "exchange/import/pick_import_file.h"
#include "screens/busy_overlay.h"
#include "screens/snack_bar.h"

#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <memory>
#include <variant>

namespace kestrum {

namespace {

// Reading runs on a worker thread so the window paints its progress ring;
// the reader is a pure function of the bytes. Its error comes back as a
// value rather than across the thread.
using ReadOutcome = std::variant<ImportTable, UserText>;

ReadOutcome readOffThread(const QByteArray &bytes, const QString &name)
{
    try {
        return ImportReader::read(bytes, name);
    } catch (const ImportError &error) {
        return error.text();
    } catch (const std::bad_alloc &) {
        return UserText(QStringLiteral("This XLSX file is too large to open safely."));
    }
}

} // namespace

QString importReport(int created, const QString &pluralLabel, const QStringList &messages)
{
    QStringList parts{kestrum::tr(QStringLiteral("Imported {n} {what}."),
                                  {{QStringLiteral("n"), Value(qint64(created))},
                                   {QStringLiteral("what"), Value(labelInSentence(pluralLabel))}})};
    // Keeps the first occurrence of each message in its original order: messages A, B, A add "A B"
    // after the count sentence.
    QSet<QString> seen;
    for (const QString &message : messages) {
        if (!seen.contains(message)) {
            seen.insert(message);
            parts.append(message);
        }
    }
    return parts.join(QLatin1Char(' '));
}

QCoro::Task<> importIntoTable(QPointer<QWidget> context, RecordStore &store, const TableDefinition &table)
{
    const QPointer<QWidget> host = lastingSnackBarHost(context);
    QPointer<BusyOverlay> busy;
    QString report;
    try {
        std::optional<PickedFile> picked = co_await pickImportFile();
        if (!picked)
            co_return;
        // The list may have been destroyed while the picker was open; the import then goes on
        // without an overlay.
        if (context)
            busy = new BusyOverlay(context);
        // The task keeps its own copies of its arguments, so the references in readOffThread stay
        // valid after picked is reset below.
        QFuture<ReadOutcome> reading = QtConcurrent::run(readOffThread, std::move(picked->bytes), picked->name);
        picked.reset();
        ReadOutcome outcome = co_await reading;
        if (const UserText *failure = std::get_if<UserText>(&outcome))
            throw ImportError(*failure);
        const ImportResult result
            = co_await importRows(store, table, std::move(std::get<ImportTable>(outcome)));
        report = importReport(result.created, table.pluralLabel, result.messages);
    } catch (const std::exception &error) {
        report = userMessage(error);
    }
    // Reached after success and failure alike. If the overlay was already destroyed, the QPointer
    // is null and the delete does nothing.
    delete busy.data();
    if (host)
        showSnackBar(host, report);
}

} // namespace kestrum
