/*
 * Opens RecordEditor pages and turns their closing into a result that can be awaited. Both openers
 * build a page around a save closure, hand it to runEditorPage, which pushes it on the page stack,
 * and resume once the page has reported that it closed. Editing a record works on one shared
 * Record that saveEditedRecord fills and stores, while a generic form leaves its values in a
 * shared slot that stays empty until a save has gone through.
 */
#include "screens/record_editor_opening.h"

#include "core/record_form_and_print_hooks.h"
#include "core/record_store.h"
#include "core/translations.h"
#include "screens/page_stack.h"
#include "screens/record_editor.h"

#include <QCoro/QCoroSignal>

namespace kestrum {

namespace {

// The page's outcome delivered from the event loop, so that the opener
// never resumes inside the page's own teardown.
class PageOutcome : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void done(bool saved);
};

// Pushes the editor over the context's screen and waits until it closes.
QCoro::Task<bool> runEditorPage(QWidget *context, RecordEditor *editor)
{
    PageStack *stack = context ? PageStack::of(context) : nullptr;
    // The editor was built without a parent, so with no stack to push it on it is deleted here;
    // the caller gets the same false as for a page closed unsaved.
    if (!stack) {
        delete editor;
        co_return false;
    }
    auto outcome = std::make_unique<PageOutcome>();
    // Even if finished were emitted before the co_await below listens, the queued done would still
    // arrive afterwards. The outcome object lives in this coroutine's frame until then.
    QObject::connect(editor, &RecordEditor::finished, outcome.get(), &PageOutcome::done,
                     Qt::QueuedConnection);
    stack->push(editor);
    const bool saved = co_await qCoro(outcome.get(), &PageOutcome::done);
    co_return saved;
}

// The form's save: the request's own save, when it has one, then the
// values go to the caller. A save that throws keeps the form open.
QCoro::Task<> keepFormResult(std::shared_ptr<std::optional<ValueMap>> slot,
                             std::function<QCoro::Task<>(ValueMap)> save, ValueMap entered)
{
    // The save gets a copy, because the values are still needed for the slot. The slot is written
    // last: an exception from the save leaves through the co_await and the slot stays empty.
    if (save) {
        // Named, not awaited as a temporary (see FileStore::directory).
        QCoro::Task<> saving = save(entered);
        co_await std::move(saving);
    }
    *slot = std::move(entered);
}

} // namespace

RecordEditor *buildRecordEditorPage(RecordStore &store, std::shared_ptr<Record> record, bool isNew)
{
    const TableDefinition &table = store.appDefinition().table(record->table);
    const QString what = labelInSentence(table.singularLabel);
    const QString title = kestrum::tr(isNew ? QStringLiteral("New {what}") : QStringLiteral("Edit {what}"),
                                      {{QStringLiteral("what"), what}});
    // The closure keeps only a pointer to the store, so the store must outlive the page; the
    // record is shared with it.
    RecordStore *storePointer = &store;
    return new RecordEditor(title, phraseForLater(QStringLiteral("Save")), store, table.fields, record->values,
                            [storePointer, record](ValueMap entered) {
                                return saveEditedRecord(*storePointer, record, std::move(entered));
                            });
}

QCoro::Task<> saveEditedRecord(RecordStore &store, std::shared_ptr<Record> record, ValueMap entered)
{
    // The values go in before the store is asked, so after a refused save the record already holds
    // them and the next attempt overwrites the same keys.
    for (const auto &[key, value] : entered)
        record->values.set(key, value);
    co_await store.saveRecord(*record);
}

QCoro::Task<bool> openRecordEditor(QWidget *context, RecordStore &store, Record record)
{
    auto shared = std::make_shared<Record>(std::move(record));
    const bool isNew = store.isNew(*shared);
    RecordEditor *editor = buildRecordEditorPage(store, shared, isNew);
    const bool saved = co_await runEditorPage(context, editor);
    co_return saved;
}

RecordEditor *buildRecordFormPage(RecordStore &store, const QString &title,
                                  std::vector<FieldDefinition> fields, const QString &buttonLabel,
                                  ValueMap values, std::shared_ptr<std::optional<ValueMap>> resultSlot,
                                  std::function<QCoro::Task<>(ValueMap)> save)
{
    return new RecordEditor(kestrum::tr(title), buttonLabel, store, std::move(fields), std::move(values),
                            [resultSlot, save = std::move(save)](ValueMap entered) {
                                return keepFormResult(resultSlot, save, std::move(entered));
                            });
}

QCoro::Task<std::optional<ValueMap>> showRecordForm(QWidget *context, RecordStore &store, QString title,
                                                    std::vector<FieldDefinition> fields,
                                                    QString buttonLabel, ValueMap values,
                                                    std::function<QCoro::Task<>(ValueMap)> save)
{
    auto slot = std::make_shared<std::optional<ValueMap>>();
    RecordEditor *editor = buildRecordFormPage(store, title, std::move(fields), buttonLabel,
                                               std::move(values), slot, std::move(save));
    // The flag can be ignored: the slot is filled only after a completed save, so a closed page
    // and a missing page stack both return nothing.
    co_await runEditorPage(context, editor);
    co_return *slot;
}

void installRecordFormHook()
{
    recordFormHook() = [](RecordFormRequest request) -> QCoro::Task<std::optional<ValueMap>> {
        // The cast gives null for a null context and for one that is not a widget; the caller then
        // gets the same empty answer as for a closed form.
        auto *context = qobject_cast<QWidget *>(request.context.data());
        if (!context || !request.store)
            co_return std::nullopt;
        co_return co_await showRecordForm(context, *request.store, request.title, std::move(request.fields),
                                          request.buttonLabel, std::move(request.values), std::move(request.save));
    };
}

} // namespace kestrum

#include "record_editor_opening.moc"
