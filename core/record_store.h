// The central store: the definition, the in-memory database and the file
// store; loads at start-up, persists every change and notifies listeners.
#pragma once

#include "core/definition/app_definition.h"
#include "core/file_store.h"
#include "core/record_database.h"
#include "core/store_error.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrum {

class SyncService;

// A record that refers to another one through a ref field.
struct RecordReference {
    const TableDefinition *table = nullptr;
    RecordPtr record;
};

class RecordStore : public QObject {
    Q_OBJECT
public:
    explicit RecordStore(const AppDefinition &definition, QObject *parent = nullptr);
    ~RecordStore() override;

    const AppDefinition &appDefinition() const { return m_definition; }
    FileStore &fileStore() { return m_fileStore; }
    RecordDatabase &database() { return m_database; }
    bool loaded() const { return m_loaded; }
    bool syncing() const { return m_syncing; }
    bool applyingPulled() const { return m_applyingPulled; }

    // Reads settings, counters and every table into a new database, runs
    // Translations::init, sets loaded and notifies.
    QCoro::Task<> load();
    // Writes every dirty document, restarts the sync debounce when sync is
    // on, notifies. Documents that fail to be written (and documents held
    // since load) keep their names dirty while every other one is written;
    // then one StoreError names them all.
    QCoro::Task<> persist();
    bool isNew(const Record &record);
    Record newRecord(const TableDefinition &table, const ValueMap &values = {});
    // Numbers a new record, checks required fields, puts and persists.
    // The record is numbered in place, so after a failed save it keeps the
    // number it drew and a second save uses that number. It is read only
    // before the first wait.
    QCoro::Task<RecordPtr> saveRecord(Record &record);
    std::vector<RecordReference> referencesTo(const Record &record);
    // The child records that deleteRecord removes together with the record
    // (those of tables whose parent link refers to the record's table),
    // each once, in the order of referencesTo.
    std::vector<RecordReference> childrenRemovedWith(const Record &record);
    QCoro::Task<> deleteRecord(Record record);
    QCoro::Task<> addSampleData();
    QCoro::Task<> saveSettings(ValueMap settings);
    QCoro::Task<> changeLanguage(QString code);
    // A store document as JSON, or nothing when missing, empty or invalid.
    QCoro::Task<std::optional<Value>> readJson(QString documentName);

    // The display title of a record; "" for none.
    QString recordTitle(const Record *record);
    QString recordTitle(const RecordPtr &record) { return recordTitle(record.get()); }
    // The display text of one value of a record, by its field type.
    QString fieldText(const Record &record, const QString &key);

    // Replaces the whole database (restoring a backup), marking every
    // document dirty; the caller persists.
    void replaceDatabase(RecordDatabase database);

    // Sync hooks; inert until sync is built.
    QTimer *periodicSyncTimer() const { return m_periodicSyncTimer; }
    QTimer *debounceTimer() const { return m_debounceTimer; }
    // Starts (or restarts) the 600-second timer whose every tick runs
    // syncNow; start-up calls it when sync is on.
    void startPeriodicSync();
    void setSyncing(bool syncing) { m_syncing = syncing; }
    void setApplyingPulled(bool applying) { m_applyingPulled = applying; }
    // Whether sync is on; false until the sync service exists.
    std::function<bool()> syncIsOn;
    // Runs one sync; empty until the sync service exists.
    std::function<void()> syncNow;

Q_SIGNALS:
    // Emitted at the end of every persist and load and after a language
    // change. Listeners connect in the order they want to be called.
    void changed();
    // A persist has ended, written or failed; the next one may start.
    void persistFinished();

private:
    void notifyListeners();
    void restartSyncDebounce();

    const AppDefinition &m_definition;
    FileStore m_fileStore;
    RecordDatabase m_database;
    // Documents that load could not read or keep a copy of, by document
    // name, with the file to name to the user: never written over until a
    // later load reads them.
    QHash<QString, QString> m_heldDocuments;
    bool m_loaded = false;
    bool m_syncing = false;
    bool m_applyingPulled = false;
    bool m_persisting = false;
    QTimer *m_periodicSyncTimer = nullptr;
    QTimer *m_debounceTimer = nullptr;
};

} // namespace kestrum
