#include "screens/record_list_screen.h"

#include "core/record_store.h"
#include "core/text.h"
#include "core/translations.h"
#include "exchange/csv/csv_export.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/detached_action.h"
#include "screens/drop_down.h"
#include "screens/empty_state.h"
#include "screens/wrap_layout.h"
#include "screens/icon_font.h"
#include "screens/import_action.h"
#include "screens/record_editor_opening.h"
#include "screens/record_list_model.h"
#include "screens/record_tile.h"
#include "screens/record_tile_delegate.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <bit>

namespace kestrum {

namespace {

constexpr int toolbarGap = 10;

// Field types whose display text is made from the stored value alone (and
// the settings, the language and, for a reference, the record it names,
// none of which change while the search texts are kept).
bool textFollowsValueAlone(FieldType type)
{
    switch (type) {
    case FieldType::number:
    case FieldType::money:
    case FieldType::percent:
    case FieldType::date:
    case FieldType::choice:
    case FieldType::ref:
    case FieldType::toggle:
        return true;
    case FieldType::text:
    case FieldType::multiline:
    case FieldType::phone:
    case FieldType::email:
        return false;
    }
    return false;
}

} // namespace

RecordListScreen::RecordListScreen(RecordStore &store, const TableDefinition &table, QWidget *parent)
    : QWidget(parent), m_store(store), m_table(table)
{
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
    m_model = new RecordListModel(this);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("recordList"));
    m_list->setModel(m_model);
    m_delegate = new RecordTileDelegate(m_store, *m_model, m_list);
    m_list->setItemDelegate(m_delegate);
    // Every row has the same height: the view places rows without asking
    // each one, and draws only those in view.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (RecordPtr record = m_model->recordAt(index.row()))
            RecordTile::openDetail(this, m_store, *record);
    });
    m_body->addWidget(m_list);
    layout->addWidget(m_body, 1);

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
    m_search->addAction(IconFont::icon(QStringLiteral("search"), scheme.onSurfaceVariant, 20),
                        QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, &RecordListScreen::onSearchChanged);
    m_search->installEventFilter(this);
    m_indexTimer = new QTimer(this);
    m_indexTimer->setInterval(0);
    connect(m_indexTimer, &QTimer::timeout, this, &RecordListScreen::indexSlice);
    flow->addWidget(m_search);

    if (m_filterField) {
        m_filter = new DropDown(toolbar);
        m_filter->setObjectName(QStringLiteral("filterBox"));
        m_filter->setFixedWidth(200);
        m_filter->addItem(kestrum::tr(QStringLiteral("All")), QString());
        for (const QString &choice : m_filterField->choices)
            m_filter->addItem(kestrum::tr(choice), choice);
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
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        for (const auto &[label, value] : moreMenuItems()) {
            QAction *action = menu->addAction(label);
            connect(action, &QAction::triggered, this, [this, value = value] { onMoreAction(value); });
        }
    });
    m_moreButton->setMenu(menu);
    flow->addWidget(m_moreButton);
}

void RecordListScreen::restoreState(const State &state)
{
    m_state = state;
    {
        const QSignalBlocker blocker(m_search);
        m_search->setText(state.searchText);
    }
    if (m_filter) {
        const int index = m_filter->findData(state.filterValue);
        m_filter->setCurrentIndex(index >= 0 ? index : 0);
    }
    redraw();
}

bool RecordListScreen::matchesFilter(const Record &record) const
{
    if (!m_filterField || m_state.filterValue.isEmpty())
        return true;
    return recordText(record, m_filterField->key) == m_state.filterValue;
}

bool RecordListScreen::searchIndexCurrent() const
{
    RecordDatabase &data = m_store.database();
    if (m_indexRevisions.size() != data.tableKeys().size())
        return false;
    for (const auto &[key, revision] : m_indexRevisions) {
        if (data.table(key).revision() != revision)
            return false;
    }
    return true;
}

void RecordListScreen::resetSearchIndexIfStale()
{
    if (searchIndexCurrent())
        return;
    // Something was put or removed since the texts were made.
    m_searchIndex.clear();
    m_valueTexts.clear();
    m_indexRevisions.clear();
    m_lastSearch.reset();
    RecordDatabase &data = m_store.database();
    for (const QString &key : data.tableKeys())
        m_indexRevisions.emplace_back(key, data.table(key).revision());
}

bool RecordListScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::FocusIn)
        startIndexing();
    return QWidget::eventFilter(watched, event);
}

void RecordListScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startIndexing();
}

void RecordListScreen::startIndexing()
{
    if (m_indexTimer->isActive())
        return;
    m_indexQueue = m_store.database().records(m_table.key);
    m_indexTimer->start();
}

bool RecordListScreen::isIndexing() const
{
    return m_indexTimer->isActive();
}

void RecordListScreen::indexSlice()
{
    resetSearchIndexIfStale();
    QElapsedTimer slice;
    slice.start();
    const qsizetype count = qsizetype(m_table.fields.size()) + 1;
    // A needle that no text holds makes every text of a record.
    static const QString nothing(QChar(0xFFFF));
    while (!m_indexQueue.empty() && slice.elapsed() < 8) {
        const RecordPtr record = std::move(m_indexQueue.back());
        m_indexQueue.pop_back();
        if (m_searchIndex.value(record.get()).size() < count)
            matchesSearch(*record, nothing);
    }
    if (m_indexQueue.empty())
        m_indexTimer->stop();
}

bool RecordListScreen::matchesSearch(const Record &record, const QString &needle)
{
    resetSearchIndexIfStale();
    // The title first, then each field in definition order until one holds
    // the needle; texts made for an earlier keystroke are reused.
    QStringList &texts = m_searchIndex[&record];
    const qsizetype count = qsizetype(m_table.fields.size()) + 1;
    if (texts.isEmpty())
        texts.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        if (i == texts.size())
            texts.append(i == 0 ? lowerCased(m_store.recordTitle(&record)) : searchText(record, size_t(i - 1)));
        if (texts[i].contains(needle))
            return true;
    }
    return false;
}

size_t RecordListScreen::ValueKeyHash::operator()(const ValueKey &key) const noexcept
{
    return qHashMulti(0, int(key.kind), key.bits, key.text);
}

QString RecordListScreen::searchText(const Record &record, size_t fieldIndex)
{
    const FieldDefinition &field = m_table.fields[fieldIndex];
    const Value *stored = record.values.find(field.key);
    // The record's number is read from the record itself, whatever its type.
    if (!stored || !textFollowsValueAlone(field.type) || field.key == QLatin1String("number"))
        return lowerCased(m_store.fieldText(record, field.key));

    ValueKey key{stored->kind(), 0, QString()};
    switch (stored->kind()) {
    case Value::Kind::None:
        break;
    case Value::Kind::Bool:
        key.bits = stored->toBool() ? 1 : 0;
        break;
    case Value::Kind::Integer:
        key.bits = quint64(stored->toInteger());
        break;
    case Value::Kind::Double:
        key.bits = std::bit_cast<quint64>(stored->toDouble());
        break;
    case Value::Kind::Text:
        key.text = stored->text();
        break;
    case Value::Kind::Date:
    case Value::Kind::List:
    case Value::Kind::Map:
        return lowerCased(m_store.fieldText(record, field.key));
    }
    if (m_valueTexts.size() != m_table.fields.size())
        m_valueTexts.resize(m_table.fields.size());
    auto &known = m_valueTexts[fieldIndex];
    if (const auto found = known.find(key); found != known.end())
        return found->second;
    QString text = lowerCased(m_store.fieldText(record, field.key));
    known.emplace(std::move(key), text);
    return text;
}

std::vector<RecordPtr> RecordListScreen::shownRecords()
{
    const bool searching = !m_state.searchText.isEmpty();
    const QString needle = searching ? lowerCased(m_state.searchText) : QString();
    const bool stale = !searchIndexCurrent();
    if (searching && !stale && m_lastSearch && m_lastSearch->filterValue == m_state.filterValue &&
        needle.contains(m_lastSearch->needle)) {
        std::vector<RecordPtr> records = m_lastSearch->matches;
        std::erase_if(records, [this, &needle](const RecordPtr &record) { return !matchesSearch(*record, needle); });
        m_lastSearch->needle = needle;
        m_lastSearch->matches = records;
        return records;
    }

    std::vector<RecordPtr> records = m_store.database().records(m_table.key);
    if (m_table.newestFirst)
        std::reverse(records.begin(), records.end());
    if (m_filterField && !m_state.filterValue.isEmpty())
        std::erase_if(records, [this](const RecordPtr &record) { return !matchesFilter(*record); });
    m_lastSearch.reset();
    if (searching) {
        std::erase_if(records, [this, &needle](const RecordPtr &record) { return !matchesSearch(*record, needle); });
        m_lastSearch = LastSearch{needle, m_state.filterValue, records};
    }
    return records;
}

void RecordListScreen::onSearchChanged(const QString &text)
{
    m_state.searchText = text;
    redraw();
    m_list->scrollToTop();
}

void RecordListScreen::onFilterChanged(const std::optional<QString> &value)
{
    m_state.filterValue = value.value_or(QString());
    redraw();
    m_list->scrollToTop();
}

void RecordListScreen::newRecord()
{
    // The editor pushes itself over this screen; the list follows the store's
    // notification after the save.
    openRecordEditor(this, m_store, m_store.newRecord(m_table));
}

std::vector<std::pair<QString, QString>> RecordListScreen::moreMenuItems() const
{
    return {{kestrum::tr(QStringLiteral("Import from CSV or Excel")), QStringLiteral("import")},
            {kestrum::tr(QStringLiteral("Export CSV")), QStringLiteral("export")}};
}

void RecordListScreen::onMoreAction(const QString &value)
{
    // The import and CSV export actions report their outcome themselves (a
    // snack bar, the save dialog); a failure shows over this screen.
    if (value == QLatin1String("import"))
        startDetached(this, importIntoTable(this, m_store, m_table));
    if (value == QLatin1String("export"))
        startDetached(this, exportTableCsv(m_store, m_table));
}

void RecordListScreen::refresh()
{
    m_searchIndex.clear();
    m_valueTexts.clear();
    m_indexRevisions.clear();
    m_lastSearch.reset();
    m_indexTimer->stop();
    if (m_search->hasFocus() || !m_state.searchText.isEmpty())
        startIndexing();
    redraw();
}

void RecordListScreen::redraw()
{
    std::vector<RecordPtr> records = shownRecords();
    if (!records.empty()) {
        // A store notification keeps the place in the list.
        const int scroll = m_list->verticalScrollBar()->value();
        m_model->setRecords(std::move(records));
        m_list->doItemsLayout();
        m_list->verticalScrollBar()->setValue(scroll);
        m_body->setCurrentWidget(m_list);
        if (m_empty) {
            m_body->removeWidget(m_empty);
            m_empty->deleteLater();
            m_empty = nullptr;
        }
        return;
    }
    m_model->setRecords({});
    const bool tableHasRecords = !m_store.database().table(m_table.key).isEmpty();
    const QString title = tableHasRecords
                              ? kestrum::tr(QStringLiteral("No matches"))
                              : kestrum::tr(QStringLiteral("No {what} yet"),
                                            {{QStringLiteral("what"), labelInSentence(m_table.pluralLabel)}});
    const QString subtitle = tableHasRecords ? kestrum::tr(QStringLiteral("Try another search."))
                                             : kestrum::tr(QStringLiteral("Add your first one with the New button."));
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
