// What one change notice of the store is about, so that a page redraws
// only when something it draws from has changed.
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace kestrum {

class StoreChange {
public:
    // A notice that names nothing: an empty persist.
    StoreChange() = default;
    // Everything may differ: the store has loaded, a restored backup has
    // replaced the database, or the language has changed.
    static StoreChange everything();
    // The documents of the names changed: table keys and the reserved names
    // of the settings and the counters (RecordDatabase), as they were marked
    // dirty. The sync status (running or not, the sync state) changed too
    // when told so.
    static StoreChange of(QStringList names, bool syncStatus = false);
    // The local day has changed: nothing stored did, but every figure that
    // counts from today (overdue amounts, days late, what is due) may.
    static StoreChange newDay();

    bool isEverything() const { return m_everything; }
    // Whether the document of the name (a table key or a reserved name) may
    // have changed.
    bool touches(const QString &name) const { return m_everything || m_names.contains(name); }
    // Whether any record, the settings or the counters may have changed.
    bool touchesData() const { return m_everything || !m_names.isEmpty(); }
    // Whether a sync run started or ended, or sync was turned off.
    bool touchesSyncStatus() const { return m_everything || m_syncStatus; }
    // Whether figures computed with today's date may have changed.
    bool touchesToday() const { return m_everything || m_newDay || !m_names.isEmpty(); }
    const QStringList &names() const { return m_names; }

private:
    bool m_everything = false;
    bool m_syncStatus = false;
    bool m_newDay = false;
    QStringList m_names;
};

} // namespace kestrum

Q_DECLARE_METATYPE(kestrum::StoreChange)
