// The page of one record of any table: status chip, every field, computed
// values, record actions, print and reminder buttons, record sections and
// child records; edits and deletes the record. Drawn again from the store
// on every change notification that names something it draws from.
#pragma once

#include "core/definition/table_definition.h"
#include "screens/store_reads.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QDialog;
class QScrollArea;
class QVBoxLayout;

namespace kestrum {

class RecordStore;
struct AppDefinition;

class RecordDetailPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int valueTileWidth = 250;

    RecordDetailPage(RecordStore &store, QString tableKey, QString recordId, QWidget *parent = nullptr);

    const QString &tableKey() const { return m_tableKey; }
    const QString &recordId() const { return m_recordId; }

    // A label over a value text ("—" when empty); with a highlight colour
    // the value is bold in that colour.
    static QWidget *valueTile(const QString &label, const QString &valueText,
                              const std::optional<QColor> &highlight, QWidget *parent = nullptr);

    // The tables whose parent link field refers to the given table, in
    // definition order.
    static std::vector<const TableDefinition *> childTables(const AppDefinition &definition,
                                                            const TableDefinition &table);
    // The records of the child table that link to this page's record, in
    // the order the page lists them.
    std::vector<RecordPtr> childRecords(const TableDefinition &child);

    // Whether the page still stands on its page stack.
    bool isShown() const;
    // The UI context handed to record actions and the editor: it goes away
    // the moment the page leaves its stack.
    QWidget *uiContext() const { return m_context; }

    // The handlers of the page's buttons.
    void editRecord();
    QCoro::Task<> confirmDelete();
    QCoro::Task<> runAction(const RecordAction *action, RecordPtr record);
    void printDocument(const DocumentDefinition *document, RecordPtr record);
    void sendChatReminder(const QString &phone, const QString &message);
    void addChildRecord(const TableDefinition *child);

    // The delete dialog for the record: Cancel answers no, Delete yes.
    QDialog *buildDeleteDialog(const TableDefinition &table, const Record &record);

    // Draws the page again from the store's current data.
    void rebuild();

Q_SIGNALS:
    // After each drawing; tests and the screenshot script wait for it.
    void rebuilt();

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    QWidget *buildScaffold();
    QWidget *buildAppBar(const TableDefinition &table, const Record *record);
    QWidget *buildBody(const TableDefinition &table, const RecordPtr &record);
    QWidget *buildChildList(const TableDefinition &child, QWidget *parent);
    void watchStack();

    RecordStore &m_store;
    const QString m_tableKey;
    const QString m_recordId;
    // What the page draws from, fixed by its table.
    StoreReads m_reads;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_scaffold = nullptr;
    QPointer<QWidget> m_context;
    bool m_watchingStack = false;
    // The last drawing told of a sync run's finding about the record.
    bool m_showsSyncFinding = false;
};

} // namespace kestrum
