/*
 * Shows the records of one table as a searchable, filterable list under a toolbar, or an
 * empty-state page when no record is left to show. Input handlers write the search text and filter
 * value into m_state and call redraw, which asks shownRecords for the matching records, gives them
 * to the model and picks the page of the stacked body. Searches run over the table's prepared
 * search texts, and the last result is kept so that a longer needle can narrow it. A caller can
 * take the view with state and put it back with restoreState followed by restoreRowPlace.
 */
#include "screens/record_list_screen.h"

#include "core/record_store.h"
#include "core/text.h"
#include "core/translations.h"
#include "exchange/csv/csv_export.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/detached_action.h"
#include "screens/snack_bar.h"
#include "screens/drop_down.h"
#include "screens/empty_state.h"
#include "screens/wrap_layout.h"
#include "screens/icon_font.h"
#include "screens/import_action.h"
#include "screens/pressable_list_view.h"
#include "screens/record_editor_opening.h"
#include "screens/record_list_model.h"
#include "screens/record_tile.h"
#include "screens/record_tile_delegate.h"
#include "core/search_texts.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace kestrum {

namespace {

constexpr int toolbarGap = 10;

} // namespace

RecordListScreen::RecordListScreen(RecordStore &store, const TableDefinition &table, QWidget *parent)
    : QWidget(parent), m_store(store), m_table(table)
{
    // The first choice field of the table becomes the filter; a table without one gets no filter
    // box. This runs before buildToolbar, which reads m_filterField. The pointer leads into
    // m_table.fields, so that vector must not change while the screen lives.
    for (const FieldDefinition &field : m_table.fields) {
        if (field.type == FieldType::choice) {
            m_filterField = &field;
            break;
        }
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *toolbar = new QWidget(this);
    buildToolbar(toolbar);
    layout->addWidget(toolbar);

    m_body = new QStackedWidget(this);
    m_model = new RecordListModel(m_store, this);
    m_list = new PressableListView(m_body);
    m_list->setObjectName(QStringLiteral("recordList"));
    // The list is named by its table, as the destination that shows it.
    m_list->setAccessibleName(kestrum::tr(m_table.pluralLabel));
    m_list->setModel(m_model);
    m_delegate = new RecordTileDelegate(m_store, *m_model, m_list);
    m_list->setItemDelegate(m_delegate);
    // Every row has the same height: the view places rows without asking
    // each one, and draws only those in view.
    m_list->setUniformItemSizes(true);
    // Scroll bar values are pixels in this mode; restoreRowPlace relies on that when it adds a
    // pixel offset.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view still has a current row for the keyboard, but selects nothing, which is why the
    // code below sets the current index with NoUpdate.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    connect(m_list, &QListView::clicked, this, &RecordListScreen::openRow);
    // The keys that press a button open the focused row, as a click does.
    m_list->installEventFilter(this);
    m_body->addWidget(m_list);
    layout->addWidget(m_body, 1);

    // Comes last because redraw needs the search state, the model, the list and the stacked body.
    redraw();
}

RecordListScreen::~RecordListScreen() = default;

void RecordListScreen::buildToolbar(QWidget *toolbar)
{
    const ColorScheme &scheme = AppTheme::of(this).scheme;
    auto *flow = new WrapLayout(toolbar, toolbarGap, toolbarGap, Qt::AlignLeading | Qt::AlignVCenter);
    flow->setContentsMargins(16, 16, 16, 12);

    m_search = new QLineEdit(toolbar);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setFixedWidth(280);
    m_search->setClearButtonEnabled(false);
    // Typed text starts at the start edge of the layout, even Latin text in
    // a right-to-left language.
    m_search->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter |
                           (QGuiApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    m_search->setPlaceholderText(
        kestrum::tr(QStringLiteral("Search {what}"), {{QStringLiteral("what"), labelInSentence(m_table.pluralLabel)}}));
    // The field and its icon are named by the hint's words; Qt would name
    // the field by the hint only as its description, the icon not at all.
    m_search->setAccessibleName(m_search->placeholderText());
    QAction *searchIcon = m_search->addAction(IconFont::icon(QStringLiteral("search"), scheme.onSurfaceVariant, 20),
                                              QLineEdit::LeadingPosition);
    searchIcon->setText(m_search->placeholderText());
    connect(m_search, &QLineEdit::textChanged, this, &RecordListScreen::onSearchChanged);
    m_search->installEventFilter(this);
    flow->addWidget(m_search);

    if (m_filterField) {
        m_filter = new DropDown(toolbar);
        m_filter->setObjectName(QStringLiteral("filterBox"));
        m_filter->setFixedWidth(200);
        // No label stands beside the filter: it is named by its field.
        m_filter->setAccessibleName(kestrum::tr(m_filterField->label));
        // The empty data of this entry is what matchesFilter takes as no filter.
        m_filter->addItem(kestrum::tr(QStringLiteral("All")), QString());
        // The entry shows the translated choice but carries the untranslated one, which is what
        // matchesFilter compares with the record's text.
        for (const QString &choice : m_filterField->choices)
            m_filter->addItem(kestrum::tr(choice), choice);
        // QComboBox emits activated only for a choice by the user, so restoreState can set the
        // index without running onFilterChanged.
        connect(m_filter, &QComboBox::activated, this, [this](int index) {
            const QVariant value = m_filter->itemData(index);
            onFilterChanged(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
        });
        flow->addWidget(m_filter);
    }

    m_newButton = new QPushButton(
        kestrum::tr(QStringLiteral("New {what}"), {{QStringLiteral("what"), labelInSentence(m_table.singularLabel)}}),
        toolbar);
    m_newButton->setProperty("kind", QStringLiteral("filled"));
    m_newButton->setIcon(IconFont::icon(QStringLiteral("add"), scheme.onPrimary, 18));
    m_newButton->setCursor(Qt::PointingHandCursor);
    connect(m_newButton, &QPushButton::clicked, this, &RecordListScreen::newRecord);
    flow->addWidget(m_newButton);

    m_moreButton = new QToolButton(toolbar);
    m_moreButton->setProperty("kind", QStringLiteral("icon"));
    m_moreButton->setToolTip(kestrum::tr(QStringLiteral("More")));
    m_moreButton->setIcon(IconFont::icon(QStringLiteral("more_vert"), scheme.onSurfaceVariant, 24));
    m_moreButton->setIconSize(QSize(24, 24));
    m_moreButton->setFixedSize(48, 48);
    m_moreButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_moreButton);
    // The entries are made afresh each time the menu opens. Each action keeps its own copy of the
    // value, since the list from moreMenuItems is gone by the time the action is triggered.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        for (const auto &[label, value] : moreMenuItems()) {
            QAction *action = menu->addAction(label);
            connect(action, &QAction::triggered, this, [this, value = value] { onMoreAction(value); });
        }
    });
    m_moreButton->setMenu(menu);
    // Named once its menu is set: naming makes a screen reader look at the
    // button, and it must find a button that opens a menu.
    m_moreButton->setAccessibleName(m_moreButton->toolTip());
    flow->addWidget(m_moreButton);
}

// Search text and filter value come from m_state, while the row places are read from the view at
// this moment. They are stored as record ids, not row numbers, so they still fit after records
// were added or removed. With the empty page showing, both ids stay empty.
RecordListScreen::State RecordListScreen::state() const
{
    State state = m_state;
    state.topRecordId.clear();
    state.currentRecordId.clear();
    if (m_body->currentWidget() != m_list)
        return state;
    const QModelIndex top = m_list->indexAt(QPoint(1, 0));
    if (const RecordPtr record = top.isValid() ? m_model->recordAt(top.row()) : nullptr) {
        state.topRecordId = record->id;
        // The top row usually starts above the viewport's edge, so its top is negative: a row at
        // -30 gives an offset of 30 hidden pixels.
        state.topRowOffset = -m_list->visualRect(top).top();
    }
    if (const QModelIndex current = m_list->currentIndex(); current.isValid()) {
        if (const RecordPtr record = m_model->recordAt(current.row()))
            state.currentRecordId = record->id;
    }
    return state;
}

// Restores search and filter at once, but only remembers the row place; restoreRowPlace applies it
// in a separate call.
void RecordListScreen::restoreState(const State &state)
{
    m_state = state;
    m_rowPlace = state;
    {
        // Without the blocker, setText would run onSearchChanged, which redraws and scrolls to the
        // top before the filter box is set. One redraw at the end covers both.
        const QSignalBlocker blocker(m_search);
        m_search->setText(state.searchText);
    }
    if (m_filter) {
        const int index = m_filter->findData(state.filterValue);
        m_filter->setCurrentIndex(index >= 0 ? index : 0);
    }
    redraw();
}

void RecordListScreen::restoreRowPlace()
{
    if (!m_rowPlace)
        return;
    // Taking the place out of m_rowPlace makes it work once: a later call returns early and leaves
    // the user's own scrolling alone.
    const State place = *std::exchange(m_rowPlace, std::nullopt);
    const std::vector<RecordPtr> &records = m_model->records();
    // Gives -1 for an empty id and for a record that is no longer shown; either part of the place
    // is then skipped by itself.
    const auto rowOf = [&records](const QString &id) -> int {
        if (id.isEmpty())
            return -1;
        const auto found = std::find_if(records.begin(), records.end(),
                                        [&id](const RecordPtr &record) { return record->id == id; });
        return found == records.end() ? -1 : int(found - records.begin());
    };
    // Lays the rows out now, since scrollTo and visualRect below need their positions.
    m_list->doItemsLayout();
    // The current row first: making it current scrolls it into view.
    if (const int current = rowOf(place.currentRecordId); current >= 0)
        m_list->selectionModel()->setCurrentIndex(m_model->index(current), QItemSelectionModel::NoUpdate);
    if (const int top = rowOf(place.topRecordId); top >= 0) {
        const QModelIndex index = m_model->index(top);
        m_list->scrollTo(index, QAbstractItemView::PositionAtTop);
        // The offset is kept inside the row so that the row remains the top one. For a row 72
        // pixels high, a saved 30 stays 30, while 90 becomes 71.
        const int offset = std::clamp(place.topRowOffset, 0, std::max(0, m_list->visualRect(index).height() - 1));
        m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->value() + offset);
    }
}

// Compares the whole text exactly, with no case folding. An empty filter value or a table without
// a filter field lets every record through.
bool RecordListScreen::matchesFilter(const Record &record) const
{
    if (!m_filterField || m_state.filterValue.isEmpty())
        return true;
    return recordText(record, m_filterField->key) == m_state.filterValue;
}

void RecordListScreen::openRow(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    if (RecordPtr record = m_model->recordAt(index.row()))
        RecordTile::openDetail(this, m_store, *record);
}

bool RecordListScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches the focus change; the event still goes on to the search field through the base
    // class at the end.
    if (watched == m_search && event->type() == QEvent::FocusIn)
        startIndexing();
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool opens = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                           || key->key() == Qt::Key_Space || key->key() == Qt::Key_Select;
        // Keypad Enter comes with the keypad modifier; any other modifier is
        // someone else's shortcut.
        if (opens && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && m_list->currentIndex().isValid()) {
            openRow(m_list->currentIndex());
            // Reports the key as handled, so the list view does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Asks for the search texts as soon as the screen appears, ahead of the first typed letter; focus
// on the search field asks again.
void RecordListScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startIndexing();
}

void RecordListScreen::startIndexing()
{
    SearchTexts::of(m_store).prepareFirst(m_table);
}

bool RecordListScreen::isIndexing() const
{
    return SearchTexts::of(m_store).isMaking(m_table);
}

// Tests a single record without the table's prepared texts. shownRecords passes a needle it has
// already lower-cased.
bool RecordListScreen::matchesSearch(const Record &record, const QString &needle)
{
    return SearchTexts::recordMatches(m_store, m_table, record, needle);
}

// Returns the records to show, in display order. Without a search it filters the database's
// records directly; with one it takes the matches from the prepared texts and applies the filter
// to those.
std::vector<RecordPtr> RecordListScreen::shownRecords()
{
    const bool searching = !m_state.searchText.isEmpty();
    const QString needle = searching ? lowerCased(m_state.searchText) : QString();
    const bool filtering = m_filterField && !m_state.filterValue.isEmpty();
    // No typed text holds the character that ends each text in the search
    // texts; should one, every record is searched on its own.
    if (!searching || needle.contains(QChar(u'\0'))) {
        // No prepared-text result belongs to this path, so the next search starts from the whole
        // table.
        m_lastSearch.reset();
        std::vector<RecordPtr> records = m_store.database().records(m_table.key);
        if (m_table.newestFirst)
            std::reverse(records.begin(), records.end());
        std::erase_if(records, [&](const RecordPtr &record) {
            return (filtering && !matchesFilter(*record)) || (searching && !matchesSearch(*record, needle));
        });
        return records;
    }

    std::shared_ptr<const TableSearchTexts> texts = SearchTexts::of(m_store).current(m_table);
    std::vector<uint32_t> matches;
    // A record that contains the new needle also contains any part of it, so after "an" a search
    // for "ann" needs to look only at the earlier matches. Going back to "a" searches everything
    // again. The matches are indexes into one particular texts object, hence the check that it is
    // still the same one.
    if (m_lastSearch && m_lastSearch->texts == texts && needle.contains(m_lastSearch->needle))
        matches = texts->matching(needle, m_lastSearch->matches);
    else
        matches = texts->matching(needle);

    std::vector<RecordPtr> records;
    records.reserve(matches.size());
    // The filter is applied here and not to the matches themselves, so the remembered matches stay
    // usable when only the filter changes.
    const auto keep = [&](uint32_t index) {
        const RecordPtr &record = texts->records[index];
        if (!filtering || matchesFilter(*record))
            records.push_back(record);
    };
    if (m_table.newestFirst)
        std::for_each(matches.rbegin(), matches.rend(), keep);
    else
        std::for_each(matches.begin(), matches.end(), keep);
    // Must follow the loops above, because keep reads texts and this line moves it away. Holding
    // the texts also keeps the indexes in matches meaningful.
    m_lastSearch = LastSearch{needle, std::move(texts), std::move(matches)};
    return records;
}

void RecordListScreen::onSearchChanged(const QString &text)
{
    // Stored first, since redraw reads the search text from m_state. The scroll to the top comes
    // after redraw, which otherwise keeps the old scroll position.
    m_state.searchText = text;
    redraw();
    m_list->scrollToTop();
}

void RecordListScreen::onFilterChanged(const std::optional<QString> &value)
{
    // No value and an empty value mean the same here: no filter.
    m_state.filterValue = value.value_or(QString());
    redraw();
    m_list->scrollToTop();
}

// A QCoro task starts running when it is called, so the editor opens although nothing awaits the
// result.
void RecordListScreen::newRecord()
{
    // The editor pushes itself over this screen; the list follows the store's
    // notification after the save.
    openRecordEditor(this, m_store, m_store.newRecord(m_table));
}

// Each pair holds the translated label and the fixed word that onMoreAction compares, so the two
// functions must agree on those words in every language.
std::vector<std::pair<QString, QString>> RecordListScreen::moreMenuItems() const
{
    return {{kestrum::tr(QStringLiteral("Import from CSV or Excel")), QStringLiteral("import")},
            {kestrum::tr(QStringLiteral("Export CSV")), QStringLiteral("export")}};
}

void RecordListScreen::onMoreAction(const QString &value)
{
    // The import and CSV export actions report their outcome themselves (a
    // snack bar, the save dialog); a failure shows over the window, which
    // outlives this screen when a theme or language change makes it anew.
    if (value == QLatin1String("import"))
        startDetached(lastingSnackBarHost(this), importIntoTable(this, m_store, m_table));
    if (value == QLatin1String("export"))
        startDetached(lastingSnackBarHost(this), exportTableCsv(m_store, m_table));
}

void RecordListScreen::refresh()
{
    // The search texts know what they were made from and are made again
    // where the store has changed.
    m_lastSearch.reset();
    if (m_search->hasFocus() || !m_state.searchText.isEmpty())
        startIndexing();
    redraw();
}

// Brings the list in line with m_state and the store. With records to show it refills the model
// and keeps scroll position and current row; with none it shows a page that says why.
void RecordListScreen::redraw()
{
    std::vector<RecordPtr> records = shownRecords();
    if (!records.empty()) {
        // A store notification keeps the place in the list, and the row the
        // keyboard is on while it is still shown.
        const int scroll = m_list->verticalScrollBar()->value();
        // Scroll position and current record are read before setRecords, because the model reset
        // makes the view drop its current index.
        const QModelIndex current = m_list->currentIndex();
        const RecordPtr currentRecord = current.isValid() ? m_model->recordAt(current.row()) : nullptr;
        m_model->setRecords(std::move(records));
        m_list->doItemsLayout();
        if (currentRecord) {
            const std::vector<RecordPtr> &shown = m_model->records();
            // The id is compared as well as the pointer, so the row is found again when the same
            // record comes back as another object.
            const auto found = std::find_if(shown.begin(), shown.end(), [&currentRecord](const RecordPtr &record) {
                return record == currentRecord || record->id == currentRecord->id;
            });
            if (found != shown.end())
                m_list->selectionModel()->setCurrentIndex(m_model->index(int(found - shown.begin())),
                                                          QItemSelectionModel::NoUpdate);
        }
        // Set after the layout, so the scroll bar knows its new range, and after the current
        // index, which may have scrolled the view. In a shorter list the value is cut to the
        // range: 4000 becomes 1500 when that is the new maximum.
        m_list->verticalScrollBar()->setValue(scroll);
        m_body->setCurrentWidget(m_list);
        if (m_empty) {
            m_body->removeWidget(m_empty);
            m_empty->deleteLater();
            // Cleared so that the next empty result builds a new page and does not touch the one
            // being deleted.
            m_empty = nullptr;
        }
        return;
    }
    m_model->setRecords({});
    // Asks the whole table, not the shown records: 40 records of which none matches give "No
    // matches", while a table with no records gives the "yet" text even during a search.
    const bool tableHasRecords = !m_store.database().table(m_table.key).isEmpty();
    const QString title = tableHasRecords
                              ? kestrum::tr(QStringLiteral("No matches"))
                              : kestrum::tr(QStringLiteral("No {what} yet"),
                                            {{QStringLiteral("what"), labelInSentence(m_table.pluralLabel)}});
    const QString subtitle = tableHasRecords ? kestrum::tr(QStringLiteral("Try another search."))
                                             : kestrum::tr(QStringLiteral("Add your first one with the New button."));
    // Keeps the present page while its words stay the same, for example as more letters are typed
    // into a search that finds nothing.
    if (m_empty && m_empty->title() == title && m_empty->subtitle() == subtitle) {
        m_body->setCurrentWidget(m_empty);
        return;
    }
    if (m_empty) {
        m_body->removeWidget(m_empty);
        m_empty->deleteLater();
    }
    m_empty = new EmptyState(m_table.icon, title, subtitle, m_body);
    m_body->addWidget(m_empty);
    m_body->setCurrentWidget(m_empty);
}

} // namespace kestrum
