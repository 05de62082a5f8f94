// The screen of one table: search, a filter by the table's first choice
// field, "New", the "More" menu for import and CSV export, and the table's
// records as a list of record tiles (or an empty state).
#pragma once

#include "core/definition/table_definition.h"
#include "core/record.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QLineEdit;
class QListView;
class QModelIndex;
class QStackedWidget;
class QToolButton;
class QPushButton;

namespace kestrum {

class EmptyState;
class RecordListModel;
class RecordStore;
class RecordTileDelegate;
struct TableSearchTexts;

class RecordListScreen : public QWidget {
    Q_OBJECT
public:
    // What the user has typed and chosen; kept while the screen stays.
    // Where the user stands in the list goes along to a screen made anew:
    // the row at the top of the view (and how much of it is scrolled away)
    // and the keyboard's current row, by record.
    struct State {
        QString searchText;
        QString filterValue; // "" stands for "All"
        QString topRecordId;
        int topRowOffset = 0;
        QString currentRecordId;
    };

    RecordListScreen(RecordStore &store, const TableDefinition &table, QWidget *parent = nullptr);
    ~RecordListScreen() override;

    // The table's key: a screen of another table is another screen.
    const QString &identity() const { return m_table.key; }
    const TableDefinition &table() const { return m_table; }
    State state() const;
    // Puts back a state kept from an earlier screen of the same table (the
    // shell rebuilt for a new language or theme); the place in the list
    // follows with restoreRowPlace.
    void restoreState(const State &state);
    // Scrolls to the kept top row and makes the kept row current, once the
    // list stands at its size.
    void restoreRowPlace();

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
    // Opens the record of the list's row on its own page.
    void openRow(const QModelIndex &index);
    void redraw();
    // Has the table's search texts made while the UI is idle (when they are
    // missing or out of date): from the moment the screen shows, and again
    // after a store change once the user is searching.
    void startIndexing();

    RecordStore &m_store;
    const TableDefinition &m_table;
    const FieldDefinition *m_filterField = nullptr;
    State m_state;
    std::optional<State> m_rowPlace;

    QLineEdit *m_search = nullptr;
    QComboBox *m_filter = nullptr;
    QPushButton *m_newButton = nullptr;
    QToolButton *m_moreButton = nullptr;
    QStackedWidget *m_body = nullptr;
    QListView *m_list = nullptr;
    RecordListModel *m_model = nullptr;
    RecordTileDelegate *m_delegate = nullptr;
    EmptyState *m_empty = nullptr;

    // The matches of the last search, by position in the search texts they
    // were found in: a longer needle that holds the last one can only match
    // among them (typing on narrows the list).
    struct LastSearch {
        QString needle;
        std::shared_ptr<const TableSearchTexts> texts;
        std::vector<uint32_t> matches;
    };
    std::optional<LastSearch> m_lastSearch;
};

} // namespace kestrum
