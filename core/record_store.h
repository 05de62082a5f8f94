// The central store: the definition, the in-memory database and the file
// store; loads at start-up, persists every change and notifies listeners.
#pragma once

#include "core/definition/app_definition.h"
#include "core/file_store.h"
#include "core/record_database.h"
#include "core/store_change.h"
#include "core/store_error.h"
#include "core/sync_findings.h"
#include "core/table_text.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestrum {

class DayWatch;
class SyncEngine;
struct SnapshotCache;

// A record that refers to another one through a ref field.
struct RecordReference {
    const TableDefinition *table = nullptr;
    RecordPtr record;
};

// A document that load found but could not use, so that what it holds
// opened empty.
struct LoadProblem {
    // The dirty-set name of what opened empty: a table's key, or the
    // reserved name of the settings or the counters.
    QString name;
    // Where the document's bytes were kept aside, when they were.
    QString keptAsideAs;
    // The document's own file when its bytes could not be kept (or not even
    // read): it is held, and no change of it is written until a later
    // start reads it.
    QString heldFile;
};

class RecordStore;

// The changes one operation makes to the store's database, noted from the
// moment it is made until RecordStore::persistChange writes them: when
// that writing fails, the operation is taken back whole, in memory as on
// disk, while what other operations changed meanwhile stays. Made where
// the operation starts changing the database, before any wait; changes
// made after it ends without being persisted stay, as any change made
// outside an operation does.
class PendingChange {
public:
    explicit PendingChange(RecordStore &store);
    ~PendingChange();
    PendingChange(const PendingChange &) = delete;
    PendingChange &operator=(const PendingChange &) = delete;

private:
    friend class RecordStore;
    // No more changes are noted.
    void stop();

    RecordDatabase &m_database;
    ChangeJournal m_journal;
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
    // then one StoreError names them all. A held document counts as a
    // failure only for changes made since it was last reported.
    QCoro::Task<> persist();
    // The same with every dirty document, and the documents alongside
    // (another part's document that belongs with them), written as one
    // change: after
    // a crash at any instant the store folder holds all of them or none
    // (FileStore::writeTogether). A restore and applied sync data persist
    // so. When the change fails, every dirty name stays dirty.
    // The documents to write alongside are made by the given function once
    // the store's own are ready, right before the change is written, so
    // that they are as current as the store's.
    using AlongsideDocuments = std::function<QCoro::Task<std::vector<DocumentText>>()>;
    QCoro::Task<> persistAsOneChange(AlongsideDocuments alongside = {});
    // Persists the changes noted by the operation (and any others dirty).
    // When a document fails to be written, the operation's changes are
    // taken back before the StoreError is thrown: nothing of it stays in
    // memory, and a document already written with it is marked to be
    // written again, so that no later persist writes any of it.
    QCoro::Task<> persistChange(PendingChange &change);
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
    // What the last load could not use, in the order of the documents
    // (tables in definition order, then the settings and the counters),
    // until the user has been told (dismissLoadProblems).
    const std::vector<LoadProblem> &loadProblems() const { return m_loadProblems; }
    void dismissLoadProblems() { m_loadProblems.clear(); }
    // A store document as JSON, or nothing when missing, empty or invalid.
    QCoro::Task<std::optional<Value>> readJson(QString documentName);

    // The display title of a record; "" for none.
    QString recordTitle(const Record *record);
    QString recordTitle(const RecordPtr &record) { return recordTitle(record.get()); }
    // The display text of one value of a record, by its field type.
    QString fieldText(const Record &record, const QString &key);
    // The same for a field of the record's table, for callers that go over
    // the fields themselves.
    QString fieldText(const Record &record, const FieldDefinition &field);
    // What a reference field shows for the record it names (the record's
    // title); "" when it names none.
    QString referenceText(const FieldDefinition &field, const Record *target);

    // Replaces the whole database (restoring a backup), marking every
    // document dirty; the caller persists. Texts made ahead for tables of
    // the new database are written in place of their records' while the
    // tables are unchanged.
    void replaceDatabase(RecordDatabase database, std::vector<TableText> texts = {});
    // Writes every document of the database (restoring a backup) as one
    // change, and only once they are on disk puts the database in place of
    // the store's and notifies. When writing fails, a StoreError is thrown
    // and the store, in memory as on disk, stays as it was. Gives the
    // database it replaced, for the caller to let go of.
    QCoro::Task<std::unique_ptr<RecordDatabase>> restoreDatabase(RecordDatabase database,
                                                                 std::vector<TableText> texts = {});

    // Sync. The engine is made on first use by the factory that the
    // program installs (syncEngineFactory); without one, sync is off.
    SyncEngine *syncEngine();
    bool syncIsOn();
    // One run unless one is in progress or sync is off. Documents pulled by
    // the run are written before it returns. A failure of the run itself is
    // recorded in the sync state and not thrown; anything else is thrown
    // after the flags are cleared and the listeners told.
    QCoro::Task<> syncNow();
    // syncNow bound to the store, for buttons and timers: nobody waits for
    // it, and what it throws is logged.
    std::function<void()> syncNowCallback();
    void periodicSyncTick();
    // Password setup, then the periodic timer from now, then the first run.
    // Throws what the setup throws; the run's own failure is recorded.
    QCoro::Task<> enableSync(QString password, bool reset);
    // Sync off on this device: timers stopped, keys and state forgotten.
    // Records here and in the shared copy stay as they are.
    QCoro::Task<> turnOffSync();
    std::function<void()> turnOffSyncCallback();

    // What the last sync run that applied documents found inconsistent
    // among the records (the check changes nothing), until a later such run
    // finds again.
    const std::vector<SyncFinding> &syncFindings() const { return m_syncFindings; }
    // Whether the owner has closed the notice of these findings.
    bool syncFindingsDismissed() const { return m_syncFindingsDismissed; }
    void dismissSyncFindings() { m_syncFindingsDismissed = true; }
    // The check after a run, over what the run applied and kept.
    void checkAfterSync(const SyncRunTrace &trace);

    QTimer *periodicSyncTimer() const { return m_periodicSyncTimer; }
    QTimer *debounceTimer() const { return m_debounceTimer; }
    // Starts (or restarts) the 600-second timer whose every tick runs
    // syncNow; start-up calls it when sync is on.
    void startPeriodicSync();
    void setApplyingPulled(bool applying) { m_applyingPulled = applying; }
    // Tests shorten the debounce and the period.
    void setSyncIntervals(int debounceMs, int periodicMs);
    // Documents of tables unchanged since the last run, kept for the next.
    SnapshotCache &syncSnapshotCache() { return *m_snapshotCache; }

Q_SIGNALS:
    // Emitted at the end of every persist and load, at the start and end of
    // a sync run, when sync is turned off, after a language change and,
    // once loaded, when the local day changes (StoreChange::newDay).
    // Listeners connect in the order they want to be called. The change
    // names every document changed since the last notice, a persist that
    // failed included, so a page that skips a notice naming nothing it
    // draws from misses nothing.
    void changed(const kestrum::StoreChange &change);
    // A persist has ended, written or failed; the next one may start.
    void persistFinished();
    // replaceDatabase has put a whole new database in place (a restored
    // backup), before it is written: what a page copied from the old one is
    // stale now.
    void databaseReplaced();
    // While loading: every table document is being read and parsed on a
    // worker thread, so the UI thread has time until the load ends.
    void tablesBeingParsed();
    // A sync run's check has found anew (syncFindings), before the
    // listeners hear of the run's end.
    void syncFindingsChanged();

    // The store folder had gone while the program ran; it was made again
    // and every document written into it from what the store holds. Told
    // once, after the persist that wrote them.
    void storeFolderRemade(const QString &folder);

private:
    // Drops what the last sync run found, once the records it spoke of are
    // replaced whole.
    void forgetSyncFindings();
    // Tells the listeners what changed since the last notice.
    void notifyListeners(bool syncStatus = false);
    void restartSyncDebounce();
    QCoro::Task<> persistDirty(bool together, AlongsideDocuments alongside, ChangeJournal *journal = nullptr);
    // After a persist that failed: takes the operation's changes back and
    // leaves dirty exactly the names whose documents differ from what is
    // in memory.
    void settleFailedPersist(const QStringList &names, const ChangeJournal *journal,
                             const QHash<QString, QByteArray> &heldReportedBefore);
    // Waits for the persist running, then holds the next place.
    QCoro::Task<> awaitPersistTurn();
    // Makes the store folder again when it has gone, and then marks every
    // document to be written; whether it had gone.
    QCoro::Task<bool> remakeFolderIfGone();
    // The text of the document of a dirty name, a large table's in slices.
    QCoro::Task<QByteArray> documentText(QString name);
    static QCoro::Task<QByteArray> documentText(RecordDatabase &database, QHash<QString, TableText> &tableTexts,
                                                QString name);
    QStringList everyDocumentName() const;

    const AppDefinition &m_definition;
    FileStore m_fileStore;
    RecordDatabase m_database;
    // Table texts made ahead of their persist, by table key (see
    // replaceDatabase); each is used once or dropped when found stale.
    QHash<QString, TableText> m_tableTexts;
    // Documents that load could not read or keep a copy of, by document
    // name, with the file to name to the user: never written over until a
    // later load reads them.
    QHash<QString, QString> m_heldDocuments;
    // Per dirty name of a held document, what it held when a persist last
    // reported that its changes were not saved (at first: when it was
    // loaded), so that later persists report it only for changes of their
    // own.
    QHash<QString, QByteArray> m_heldReported;
    // Per dirty name, what its document on disk holds as far as this run
    // knows: the content mark it was written or loaded at. A name without
    // one holds something unknown (a damaged or missing file, a folder
    // made again).
    QHash<QString, QByteArray> m_onDisk;
    // The store folder was made again and the user not told yet.
    QString m_folderRemade;
    std::vector<LoadProblem> m_loadProblems;
    std::vector<SyncFinding> m_syncFindings;
    bool m_syncFindingsDismissed = false;
    // What changed since the listeners were last told: the names a persist
    // took (written or not), and whether everything may differ.
    DirtySet m_unnoticed;
    bool m_everythingUnnoticed = false;
    bool m_loaded = false;
    bool m_syncing = false;
    bool m_applyingPulled = false;
    bool m_persisting = false;
    QTimer *m_periodicSyncTimer = nullptr;
    QTimer *m_debounceTimer = nullptr;
    int m_debounceMs;
    int m_periodicMs;
    std::unique_ptr<SyncEngine> m_syncEngine;
    std::unique_ptr<SnapshotCache> m_snapshotCache;
    std::unique_ptr<DayWatch> m_dayWatch;
};

} // namespace kestrum
