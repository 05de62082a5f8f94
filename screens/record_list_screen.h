// The screen of one table: search, a filter by the table's first choice
// field, "New", the "More" menu for import and CSV export, and the table's
// records as a list of record tiles (or an empty state).
#pragma once

#include "core/definition/table_definition.h"
#include "core/record.h"

#include <QHash>
#include <QWidget>

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class QComboBox;
class QLineEdit;
class QListView;
class QStackedWidget;
class QTimer;
class QToolButton;
class QPushButton;

namespace kestrum {

class EmptyState;
class RecordListModel;
class RecordStore;
class RecordTileDelegate;

class RecordListScreen : public QWidget {
    Q_OBJECT
public:
    // What the user has typed and chosen; kept while the screen stays.
    struct State {
        QString searchText;
        QString filterValue; // "" stands for "All"
    };

    RecordListScreen(RecordStore &store, const TableDefinition &table, QWidget *parent = nullptr);
    ~RecordListScreen() override;

    // The table's key: a screen of another table is another screen.
    const QString &identity() const { return m_table.key; }
    const TableDefinition &table() const { return m_table; }
    const State &state() const { return m_state; }
    // Puts back a state kept from an earlier screen of the same table (the
    // shell rebuilt for a new language or theme).
    void restoreState(const State &state);

    // The filter field: the first choice field of the table, or null.
    const FieldDefinition *filterField() const { return m_filterField; }

    // The records shown now, in order.
    std::vector<RecordPtr> shownRecords();
    bool matchesFilter(const Record &record) const;
    // Whether the lower-cased needle occurs in the record's lower-cased title
    // or in the display text of one of its fields.
    bool matchesSearch(const Record &record, const QString &needle);

    void onSearchChanged(const QString &text);
    void onFilterChanged(const std::optional<QString> &value);
    void newRecord();
    // (label, value) pairs of the "More" menu, made when it opens.
    std::vector<std::pair<QString, QString>> moreMenuItems() const;
    void onMoreAction(const QString &value);

    // Draws the screen again from the store (after a store notification).
    Q_INVOKABLE void refresh();

    // The controls, for tests and screenshots.
    QLineEdit *searchField() const { return m_search; }
    QComboBox *filterBox() const { return m_filter; }
    QPushButton *newButton() const { return m_newButton; }
    QToolButton *moreButton() const { return m_moreButton; }
    QListView *listView() const { return m_list; }
    RecordListModel *model() const { return m_model; }
    RecordTileDelegate *delegate() const { return m_delegate; }
    // Whether search texts are still being made in the background.
    bool isIndexing() const;
    // The empty state shown instead of the list, or null while records show.
    EmptyState *emptyState() const { return m_empty; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildToolbar(QWidget *toolbar);
    void redraw();
    bool searchIndexCurrent() const;
    void resetSearchIndexIfStale();
    // Makes the search texts of every record in short slices while the UI is
    // idle: from the moment the screen shows, and again after a store change
    // once the user is searching.
    void startIndexing();
    void indexSlice();
    // The lower-cased display text of one field of the record, for search.
    QString searchText(const Record &record, size_t fieldIndex);

    RecordStore &m_store;
    const TableDefinition &m_table;
    const FieldDefinition *m_filterField = nullptr;
    State m_state;

    QLineEdit *m_search = nullptr;
    QComboBox *m_filter = nullptr;
    QPushButton *m_newButton = nullptr;
    QToolButton *m_moreButton = nullptr;
    QStackedWidget *m_body = nullptr;
    QListView *m_list = nullptr;
    RecordListModel *m_model = nullptr;
    RecordTileDelegate *m_delegate = nullptr;
    EmptyState *m_empty = nullptr;

    // The lower-cased title and field texts of each record searched since the
    // store last changed, made one at a time as a search needs them: a
    // keystroke then mostly costs the comparisons.
    QHash<const Record *, QStringList> m_searchIndex;
    std::vector<std::pair<QString, quint64>> m_indexRevisions;
    // The records that matched the last search: a longer needle that holds
    // the last one can only match among them (typing on narrows the list).
    struct LastSearch {
        QString needle;
        QString filterValue;
        std::vector<RecordPtr> matches;
    };
    std::optional<LastSearch> m_lastSearch;
    // A stored value as a key: same kind and same content, a floating number
    // by its bits (so 0.0 and -0.0 stay apart).
    struct ValueKey {
        Value::Kind kind;
        quint64 bits;
        QString text;
        bool operator==(const ValueKey &other) const = default;
    };
    struct ValueKeyHash {
        size_t operator()(const ValueKey &key) const noexcept;
    };
    // Per field, the lower-cased display text of each stored value met so far,
    // for the field types whose display text depends on the stored value
    // alone (a reference, a date, an amount, a choice): thousands of records
    // share a customer, a sale date or a price, and the text is made once.
    // Dropped together with the search texts.
    std::vector<std::unordered_map<ValueKey, QString, ValueKeyHash>> m_valueTexts;
    QTimer *m_indexTimer = nullptr;
    std::vector<RecordPtr> m_indexQueue;
};

} // namespace kestrum
