/*
 * Shows one record as a scrolling page with its values, action buttons, sections and child
 * records. The page keeps the table key and record id; rebuild() fetches the record from the store
 * and replaces the whole scaffold by way of buildScaffold(), buildAppBar() and buildBody(). Store
 * changes, sync findings and theme switches all lead back to rebuild(). Actions and deletion are
 * coroutines that can outlast the page, so after a wait they test a guarded page pointer and
 * isShown(), which turns false once the stack pops the page and m_context is deleted.
 */
#include "screens/record_detail_page.h"

#include "screens/icon_button.h"

#include "screens/message_dialog.h"
#include "screens/text_painting.h"

#include "core/clock.h"
#include "core/definition/app_definition.h"
#include "core/format_value.h"
#include "core/isolated_text.h"
#include "core/money_format.h"
#include "core/record_form_and_print_hooks.h"
#include "core/record_store.h"
#include "core/translations.h"
#include "core/user_error.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/card.h"
#include "screens/chat_reminder.h"
#include "screens/data_table_view.h"
#include "screens/detached_action.h"
#include "screens/empty_state.h"
#include "screens/wrap_layout.h"
#include "screens/icon_font.h"
#include "screens/message_banner.h"
#include "screens/page_app_bar.h"
#include "screens/page_stack.h"
#include "screens/record_editor_opening.h"
#include "screens/record_tile.h"
#include "screens/snack_bar.h"
#include "screens/start_alignment.h"
#include "screens/status_chip.h"
#include "screens/sync_findings_banner.h"
#include "screens/theme_changes.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

#include <algorithm>

namespace kestrum {

namespace {

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("heading"));
    label->setFont(themeFont(TextStyle::titleMedium, QFont::Bold));
    label->setWordWrap(true);
    label->setAlignment(startAlignment(label));
    return label;
}

QPushButton *labelledButton(const QString &kind, const QString &icon, const QString &text,
                            const QColor &colour, QWidget *parent)
{
    auto *button = new QPushButton(IconFont::icon(icon, colour, 18), text, parent);
    button->setProperty("kind", kind);
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    // Inside a dialog a push button is auto-default unless told otherwise, and could then be
    // pressed by an Enter meant for something else.
    button->setAutoDefault(false);
    return button;
}

// A label that cuts its text with an ellipsis instead of growing.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
    {
        // With the Ignored policy the layout disregards the text's width, so a long title neither
        // widens the window nor pushes its neighbours out. The tooltip set below keeps the whole
        // text within reach once the visible one is cut.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(text);
        setText(text);
        setAlignment(startAlignment(this));
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Cuts from m_full and not from text(): a label that grows again gets back the words it
        // lost, whereas cutting the already cut text could only make it shorter.
        setText(elidedLine(m_full, font(), width()));
    }

private:
    QString m_full;
};

} // namespace

// Defined beside the page it opens, so that a tile, which the page also
// shows, needs to know nothing of the page.
void RecordTile::openDetail(QWidget *from, RecordStore &store, const Record &record)
{
    // The page gets the table key and id, not the record, and reads the record from the store
    // itself, so it does not depend on the object the tile was drawn from. Where no stack is found
    // from the given widget, nothing opens.
    if (PageStack *stack = PageStack::of(from))
        stack->push(new RecordDetailPage(store, record.table, record.id));
}

RecordDetailPage::RecordDetailPage(RecordStore &store, QString tableKey, QString recordId, QWidget *parent)
    : QWidget(parent), m_store(store), m_tableKey(std::move(tableKey)), m_recordId(std::move(recordId))
{
    setObjectName(QStringLiteral("recordDetailPage"));
    // A hidden child stands for the page while it is on its stack; record
    // actions hold it and see it vanish the moment the page is left.
    m_context = new QWidget(this);
    m_context->setObjectName(QStringLiteral("pageContext"));
    m_context->hide();
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    const AppDefinition &definition = m_store.appDefinition();
    const TableDefinition *table = definition.findTable(m_tableKey);
    // Decides which store changes redraw the page. The child tables are passed along because their
    // records are listed here too: a payment added to an invoice must redraw the invoice's page
    // although the invoice itself did not change. A table key without a definition falls back to
    // anyData().
    m_reads = table ? StoreReads::recordPageOf(definition, *table, childTables(definition, *table))
                    : StoreReads::anyData();
    connect(&m_store, &RecordStore::changed, this, [this](const StoreChange &change) {
        if (m_reads.concerns(change))
            rebuild();
    });
    // A sync run's findings about this record come and go with the run.
    connect(&m_store, &RecordStore::syncFindingsChanged, this, [this] {
        const bool concerned = std::any_of(m_store.syncFindings().begin(), m_store.syncFindings().end(),
                                           [this](const SyncFinding &finding) {
                                               return finding.concerns(m_tableKey, m_recordId);
                                           });
        // The flag covers the finding that has gone. If the banner is on screen and the new run
        // reports nothing about this record, concerned is false, yet the page must be redrawn to
        // take the banner away.
        if (concerned || m_showsSyncFinding)
            rebuild();
    });
    // Icons and tints are drawn in the theme's colours when the page is
    // drawn, so a switch between dark and light draws it again.
    ThemeChanges::follow(this, [this] { rebuild(); });
    // The first drawing comes last in the constructor because it needs the layout, and the
    // handlers above already find every member they use set.
    rebuild();
}

void RecordDetailPage::showEvent(QShowEvent *event)
{
    // A second chance to find the stack. ParentChange reaches the widget whose own parent changed,
    // so a page inside a container that is itself put on a stack would miss it, but it is still
    // shown later.
    QWidget::showEvent(event);
    watchStack();
}

bool RecordDetailPage::event(QEvent *event)
{
    // Pushed onto a stack: from now on, leaving it ends the page's context.
    if (event->type() == QEvent::ParentChange)
        watchStack();
    return QWidget::event(event);
}

void RecordDetailPage::watchStack()
{
    // Both event handlers call this, possibly many times. The flag is set only once a stack has
    // been found, so earlier calls without one may be repeated, while later ones add no second
    // connection.
    if (m_watchingStack)
        return;
    PageStack *stack = PageStack::of(this);
    if (!stack)
        return;
    m_watchingStack = true;
    // The context is deleted at once and not with deleteLater(): whoever holds a guarded pointer
    // to it must see null as soon as the page is popped, even if the page object lives a little
    // longer. Pops of other pages are passed over.
    connect(stack, &PageStack::popped, this, [this](QWidget *page) {
        if (page == this && m_context)
            delete m_context.data();
    });
}

// Tells whether the page is still on its stack, not whether it can be seen: any position in the
// stack counts, so a page lying under another one is still shown in this sense. The cast is there
// because indexOf() takes a non-const pointer; the page is not changed.
bool RecordDetailPage::isShown() const
{
    if (!m_context)
        return false;
    const PageStack *stack = PageStack::of(this);
    return stack && stack->indexOf(const_cast<RecordDetailPage *>(this)) >= 0;
}

// Builds one label-and-value pair for either card. The label is translated here, so callers pass
// it untranslated; the value must already be formatted for display. An empty value becomes a dash,
// so the tile keeps its second line. A highlight makes the value bold as well as coloured.
QWidget *RecordDetailPage::valueTile(const QString &label, const QString &valueText,
                                     const std::optional<QColor> &highlight, QWidget *parent)
{
    auto *tile = new QWidget(parent);
    tile->setObjectName(QStringLiteral("valueTile"));
    // One width for all tiles lets the wrapping cards line them up in columns.
    tile->setFixedWidth(valueTileWidth);
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *labelText = new QLabel(kestrum::tr(label), tile);
    labelText->setObjectName(QStringLiteral("tileLabel"));
    labelText->setProperty("tone", QStringLiteral("outline"));
    labelText->setFont(themeFont(TextStyle::labelMedium, QFont::Medium));
    labelText->setWordWrap(true);
    labelText->setAlignment(startAlignment(labelText, Qt::AlignTop));
    layout->addWidget(labelText);
    auto *value = new QLabel(valueText.isEmpty() ? QStringLiteral("—")
                                                 : piecesInScreenDirection(valueText, tile->layoutDirection()),
                             tile);
    value->setObjectName(QStringLiteral("tileValue"));
    value->setWordWrap(true);
    value->setAlignment(startAlignment(value, Qt::AlignTop));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setFont(themeFont(TextStyle::bodyLarge, highlight ? QFont::Bold : QFont::Normal));
    if (highlight)
        value->setStyleSheet(QStringLiteral("color: %1;").arg(highlight->name(QColor::HexArgb)));
    layout->addWidget(value);
    return tile;
}

// Finds the tables whose parent field refers to this table, in the order of the definition. Only
// direct children count: with invoices, payments linked to invoices, and notes linked to payments,
// an invoice yields payments alone. The pointers lead into the definition's own table list, so
// they are valid only as long as that list stays in place.
std::vector<const TableDefinition *> RecordDetailPage::childTables(const AppDefinition &definition,
                                                                   const TableDefinition &table)
{
    std::vector<const TableDefinition *> children;
    for (const TableDefinition &candidate : definition.tables) {
        if (!candidate.parentFieldKey)
            continue;
        const FieldDefinition *link = candidate.field(*candidate.parentFieldKey);
        if (link && link->refTable && *link->refTable == table.key)
            children.push_back(&candidate);
    }
    return children;
}

std::vector<RecordPtr> RecordDetailPage::childRecords(const TableDefinition &child)
{
    // The parent field key is dereferenced unchecked, so the child table must have one;
    // childTables() returns only tables that do. The filter compares that field with this page's
    // record id.
    std::vector<RecordPtr> records =
        recordsWhere(m_store.database(), child.key, *child.parentFieldKey, Value(m_recordId));
    if (child.newestFirst) {
        // The greatest number text first, compared code unit by code unit.
        const QString number = QStringLiteral("number");
        // Number texts padded to one length come out in counting order: "0010" stands before
        // "0009". Records with equal numbers keep the order in which recordsWhere() gave them,
        // because the sort is stable.
        std::stable_sort(records.begin(), records.end(), [&](const RecordPtr &a, const RecordPtr &b) {
            return recordText(*a, number) > recordText(*b, number);
        });
    }
    return records;
}

void RecordDetailPage::rebuild()
{
    // Keep the reader's place across redraws.
    int scrolled = 0;
    if (m_scaffold) {
        if (auto *scroll = m_scaffold->findChild<QScrollArea *>(QStringLiteral("detailScroll")))
            scrolled = scroll->verticalScrollBar()->value();
        // The old drawing may hold the button whose click led here, so it
        // goes later; out of the page at once, so nothing finds it again.
        m_scaffold->hide();
        m_layout->removeWidget(m_scaffold);
        // Once it has no parent, the old scaffold is no longer freed along with the page, so the
        // deleteLater() that follows is what releases it.
        m_scaffold->setParent(nullptr);
        m_scaffold->deleteLater();
    }
    m_scaffold = buildScaffold();
    m_layout->addWidget(m_scaffold);
    // A page at the top needs no restoring, and a deleted record's page has no scroll area to
    // restore.
    if (scrolled > 0) {
        if (auto *scroll = m_scaffold->findChild<QScrollArea *>(QStringLiteral("detailScroll"))) {
            QPointer<QScrollArea> target(scroll);
            // A scroll area just built has no range yet, and a value set now would be clamped to
            // zero. The zero timer runs after control returns to the event loop. By then another
            // redraw may have replaced this area, hence the guarded pointer. If the page has
            // become shorter, the bar clamps the value: 600 on a page that now scrolls to 200 ends
            // at 200.
            QTimer::singleShot(0, this, [target, scrolled] {
                if (target)
                    target->verticalScrollBar()->setValue(scrolled);
            });
        }
    }
    Q_EMIT rebuilt();
}

QWidget *RecordDetailPage::buildScaffold()
{
    auto *scaffold = new QWidget(this);
    scaffold->setObjectName(QStringLiteral("scaffold"));
    auto *layout = new QVBoxLayout(scaffold);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const TableDefinition &table = m_store.appDefinition().table(m_tableKey);
    const RecordPtr record = m_store.database().get(m_tableKey, m_recordId);
    // Adding the bar to this layout makes it a child of the scaffold. The search for the title
    // further down relies on that, and so does rebuild(), which discards the bar together with the
    // scaffold. The record may be null here, and the bar copes with it.
    layout->addWidget(buildAppBar(table, record.get()));
    if (!record) {
        auto *deleted = new EmptyState(table.icon, kestrum::tr(QStringLiteral("Deleted")), QString(), scaffold);
        deleted->setObjectName(QStringLiteral("deletedState"));
        layout->addWidget(deleted, 1);
        return scaffold;
    }
    auto *scroll = new QScrollArea(scaffold);
    scroll->setObjectName(QStringLiteral("detailScroll"));
    // The page's body takes focus to scroll with the keys; it is named by
    // the page's title.
    if (auto *title = scaffold->findChild<QLabel *>(QStringLiteral("pageTitle")))
        scroll->setAccessibleName(withoutIsolates(title->toolTip()));
    // The body follows the viewport's width and its contents wrap, which is why the horizontal bar
    // can be switched off below.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildBody(table, record));
    layout->addWidget(scroll, 1);
    return scaffold;
}

// Without a record the bar keeps its place but gets no title and no edit or delete button, as
// there is nothing left for them to work on.
QWidget *RecordDetailPage::buildAppBar(const TableDefinition &table, const Record *record)
{
    const ColorScheme &scheme = AppTheme::of(this).scheme;
    QHBoxLayout *layout = pageAppBar(this, QStringLiteral("detailAppBar"));
    QWidget *bar = layout->parentWidget();
    if (!record) {
        layout->addStretch(1);
        return bar;
    }
    // The two parts go through one translated pattern instead of being joined in code, so a
    // language can order them its own way. A table labelled "Payment" and a record titled "0012"
    // give "Payment · 0012".
    const QString title = kestrum::tr(QStringLiteral("{what} · {title}"),
                                      {{QStringLiteral("what"), kestrum::tr(table.singularLabel)},
                                       {QStringLiteral("title"), isolated(m_store.recordTitle(record))}});
    auto *titleLabel = new ElidedLabel(title, bar);
    titleLabel->setObjectName(QStringLiteral("pageTitle"));
    titleLabel->setFont(themeFont(TextStyle::titleLarge));
    layout->addSpacing(8);
    layout->addWidget(titleLabel, 1);
    auto *edit = iconButton(QStringLiteral("edit_outlined"), kestrum::tr(QStringLiteral("Edit")),
                            scheme.onSurface, bar);
    edit->setObjectName(QStringLiteral("editButton"));
    connect(edit, &QToolButton::clicked, this, [this] { editRecord(); });
    layout->addWidget(edit);
    auto *remove = iconButton(QStringLiteral("delete_outline"), kestrum::tr(QStringLiteral("Delete")),
                              scheme.onSurface, bar);
    remove->setObjectName(QStringLiteral("deleteButton"));
    connect(remove, &QToolButton::clicked, this, [this] { confirmDelete(); });
    layout->addWidget(remove);
    return bar;
}

QWidget *RecordDetailPage::buildBody(const TableDefinition &table, const RecordPtr &record)
{
    const AppTheme &theme = AppTheme::of(this);
    const ColorScheme &scheme = theme.scheme;
    RecordDatabase &data = m_store.database();
    // Made without a parent; the scroll area in buildScaffold() takes ownership through
    // setWidget().
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("detailBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    // The chip, the values card and the summary card stand one under the
    // other without a gap (cards have no outer margin).
    column->setSpacing(0);

    // What the last sync run left inconsistent about this record, while it
    // still holds.
    const QString finding = syncFindingLine(m_store, m_tableKey, m_recordId);
    if (!finding.isEmpty()) {
        auto *line = new MessageBanner(finding, body);
        line->setObjectName(QStringLiteral("syncFindingLine"));
        column->addWidget(line);
        column->addSpacing(12);
    }
    // Remembered for the sync handler in the constructor, which must redraw when a finding shown
    // here disappears.
    m_showsSyncFinding = !finding.isEmpty();

    // 1. Status chip.
    if (table.statusChip) {
        // Two conditions have to hold: the table defines a chip function, and that function
        // returns a chip for this record.
        if (const auto chip = table.statusChip(*record, data)) {
            auto *statusChip = new StatusChip(chip->label, chip->colour, body);
            statusChip->setObjectName(QStringLiteral("statusChip"));
            // The alignment keeps the chip at its own width at the reading side's edge; without it
            // the column would stretch the chip across the page.
            column->addWidget(statusChip, 0, Qt::AlignLeading);
        }
    }

    // 2. Values card.
    auto *values = new Card(body);
    values->setObjectName(QStringLiteral("valuesCard"));
    auto *valuesLayout = new WrapLayout(values, 16, 16);
    valuesLayout->setContentsMargins(16, 16, 16, 16);
    if (table.numberPrefix)
        valuesLayout->addWidget(valueTile(phraseForLater(QStringLiteral("Number")),
                                          recordText(*record, QStringLiteral("number")), std::nullopt, values));
    for (const FieldDefinition &field : table.fields)
        valuesLayout->addWidget(valueTile(field.label, shownFieldText(m_store, *record, field), std::nullopt, values));
    column->addWidget(values);

    // 3. Summary card of the computed values.
    if (!table.computedValues.empty()) {
        auto *summary = new Card(body);
        summary->setObjectName(QStringLiteral("summaryCard"));
        // A scheme without a valid container colour falls back to the primary one. Both are
        // thinned to 35 percent opacity, so the card is tinted rather than filled.
        const QColor tint = withOpacity(
            scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary, 0.35);
        // Style sheets write the namespace separator as two dashes. Naming the class and the
        // object keeps the background on the card itself; a bare rule would be inherited by the
        // tiles and labels inside it.
        summary->setStyleSheet(QStringLiteral("kestrum--Card#summaryCard { background: %1; }")
                                   .arg(tint.name(QColor::HexArgb)));
        auto *summaryLayout = new WrapLayout(summary, 16, 16);
        summaryLayout->setContentsMargins(16, 16, 16, 16);
        // Every value of the card speaks of one today, settled once.
        const TodayScope today;
        for (const ComputedValue &computed : table.computedValues) {
            // A computed value without a function still gets its tile, formatted from an empty
            // Value.
            const Value result = computed.compute ? computed.compute(*record, data) : Value();
            std::optional<QColor> highlight;
            if (computed.colour)
                highlight = computed.colour(*record, data);
            summaryLayout->addWidget(
                valueTile(computed.label, formatValue(m_store, result, computed.money), highlight, summary));
        }
        column->addWidget(summary);
    }

    // 4. and 5. A gap, then the button row.
    auto *buttons = new QWidget(body);
    buttons->setObjectName(QStringLiteral("buttonRow"));
    auto *buttonsLayout = new WrapLayout(buttons, 10, 10);
    for (const RecordAction &action : table.actions) {
        if (action.visibleWhen && !action.visibleWhen(*record, data))
            continue;
        auto *button = labelledButton(QStringLiteral("tonal"), action.icon, kestrum::tr(action.label),
                                      scheme.onSecondaryContainer, buttons);
        button->setObjectName(QStringLiteral("actionButton"));
        // Points into the table definition, not at anything local to this loop, so the click
        // handler can use it later. The definition must therefore stay in place as long as the
        // button exists.
        const RecordAction *pointer = &action;
        // The handler holds its own RecordPtr, so the record drawn here stays alive until the
        // button goes, even if the store has replaced it by then. The action gets the record as it
        // was when the page was drawn.
        connect(button, &QPushButton::clicked, this, [this, pointer, record] { runAction(pointer, record); });
        buttonsLayout->addWidget(button);
    }
    for (const DocumentDefinition &document : table.documents) {
        auto *button = labelledButton(QStringLiteral("outlined"), QStringLiteral("print_outlined"),
                                      kestrum::tr(document.title), scheme.primary, buttons);
        button->setObjectName(QStringLiteral("printButton"));
        const DocumentDefinition *pointer = &document;
        connect(button, &QPushButton::clicked, this, [this, pointer, record] { printDocument(pointer, record); });
        buttonsLayout->addWidget(button);
    }
    if (table.reminder) {
        // Worked out at drawing time: the button appears only if the function returns a reminder
        // and its phone number passes the check, so the click handler need not test either again.
        const auto reminder = table.reminder(*record, data, MoneyFormat::fromStore(m_store));
        if (reminder && isReminderPhone(reminder->phone)) {
            auto *button = labelledButton(QStringLiteral("outlined"), QStringLiteral("chat_outlined"),
                                          kestrum::tr(QStringLiteral("WhatsApp reminder")), scheme.primary, buttons);
            button->setObjectName(QStringLiteral("reminderButton"));
            // Copied because the reminder is local to this block and the click comes long after it
            // has ended.
            const Reminder pair = *reminder;
            connect(button, &QPushButton::clicked, this,
                    [this, pair] { sendChatReminder(pair.phone, pair.message); });
            buttonsLayout->addWidget(button);
        }
    }
    // The 8 px gap stays whether or not the row holds a button; an empty
    // row itself takes no room.
    column->addSpacing(8);
    // The empty row is still a child of the body. Left out of the column but not hidden, it would
    // be shown at the body's top left corner.
    if (buttonsLayout->count() > 0)
        column->addWidget(buttons);
    else
        buttons->hide();

    // 6. Record sections.
    for (const RecordSection &section : table.sections) {
        column->addSpacing(20);
        column->addWidget(heading(kestrum::tr(section.title), body));
        column->addSpacing(8);
        // The section's data is built anew from the record at each redraw, like everything else in
        // the body.
        auto *view = new DataTableView(m_store, section.build(*record, data), body);
        view->setObjectName(QStringLiteral("section"));
        column->addWidget(view);
    }

    // 7. Child tables.
    for (const TableDefinition *child : childTables(m_store.appDefinition(), table)) {
        column->addSpacing(20);
        auto *row = new QWidget(body);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(heading(kestrum::tr(child->pluralLabel), row), 1);
        const QString what = labelInSentence(child->singularLabel);
        auto *add = labelledButton(QStringLiteral("text"), QStringLiteral("add"),
                                   kestrum::tr(QStringLiteral("Add {what}"), {{QStringLiteral("what"), what}}),
                                   scheme.primary, row);
        add->setObjectName(QStringLiteral("addChild_") + child->key);
        // The child pointer comes from the app definition and not from the temporary vector this
        // loop runs over, so it is still good when the button is clicked.
        connect(add, &QPushButton::clicked, this, [this, child] { addChildRecord(child); });
        rowLayout->addWidget(add);
        column->addWidget(row);
        column->addWidget(buildChildList(*child, body));
    }
    // Takes up the spare height, so a short record stays at the top instead of being spread over
    // the page.
    column->addStretch(1);
    return body;
}

// Returns either a plain line or a card of tiles, both under the same object name, so the list can
// be found by its table key whether or not it has records. The widget belongs to the given parent.
QWidget *RecordDetailPage::buildChildList(const TableDefinition &child, QWidget *parent)
{
    const std::vector<RecordPtr> records = childRecords(child);
    if (records.empty()) {
        auto *none = new QLabel(kestrum::tr(QStringLiteral("None yet.")), parent);
        none->setObjectName(QStringLiteral("childList_") + child.key);
        none->setProperty("tone", QStringLiteral("outline"));
        none->setContentsMargins(8, 8, 8, 8);
        none->setAlignment(startAlignment(none));
        return none;
    }
    auto *card = new Card(parent);
    card->setObjectName(QStringLiteral("childList_") + child.key);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    for (const RecordPtr &record : records)
        layout->addWidget(new RecordTile(m_store, record, card));
    return card;
}

void RecordDetailPage::editRecord()
{
    // Fetched afresh rather than taken from the drawing, so editing starts from the values now
    // stored. If the record has been deleted meanwhile, the click does nothing.
    const RecordPtr stored = m_store.database().get(m_tableKey, m_recordId);
    if (!stored)
        return;
    // The editor works on a copy; the stored record changes only by a save.
    Record copy(stored->table, stored->id, stored->values);
    openRecordEditor(m_context, m_store, std::move(copy));
}

void RecordDetailPage::addChildRecord(const TableDefinition *child)
{
    // The link field is filled in beforehand with this page's record id. That is the field
    // childRecords() filters on, so once saved the new record turns up in this page's list. The
    // child table must have a parent field, as those from childTables() do.
    Record record = m_store.newRecord(*child, {{*child->parentFieldKey, m_recordId}});
    openRecordEditor(m_context, m_store, std::move(record));
}

// The record is taken by value because a coroutine keeps its parameters in its own frame: the
// pointer then stays valid while the action waits, which a reference to the button's copy would
// not once a redraw has removed that button.
QCoro::Task<> RecordDetailPage::runAction(const RecordAction *action, RecordPtr record)
{
    QPointer<RecordDetailPage> self(this);
    ActionContext context;
    context.context = m_context.data();
    context.store = &m_store;
    context.record = record;
    std::optional<QString> failure;
    try {
        co_await action->run(context);
    } catch (const std::exception &error) {
        // A change that could not be written must not look saved either.
        failure = userMessage(error);
    }
    // The page may have been left or destroyed during the wait, so self is tested before anything
    // of the page is touched. A failure that arrives after that is not shown here.
    if (failure && self && self->isShown())
        showSnackBar(self, *failure);
}

void RecordDetailPage::printDocument(const DocumentDefinition *document, RecordPtr record)
{
    // With no print hook installed, or a document that has no build function, the click ends here.
    // Otherwise the document is built right away, from the record as drawn and the data as it is
    // now, before printing starts.
    const PrintHook print = printHook();
    if (!print || !document->build)
        return;
    // Nobody waits for the print dialog; a printer or disk failure still
    // shows on this page.
    startDetached(this, print(m_store, document->build(*record, m_store.database())));
}

void RecordDetailPage::sendChatReminder(const QString &phone, const QString &message)
{
    // A machine without a browser or chat application opens nothing; say
    // so rather than leave the button looking dead.
    if (!openChatReminder(phone, message))
        showSnackBar(this, kestrum::tr(QStringLiteral("Could not open the chat link.")));
}

// Only builds the dialog; opening it, waiting for the answer and deleting it are left to
// confirmDelete().
QDialog *RecordDetailPage::buildDeleteDialog(const TableDefinition &table, const Record &record)
{
    const QString what = labelInSentence(table.singularLabel);
    MessageDialogTexts texts;
    texts.objectName = QStringLiteral("deleteDialog");
    texts.title = kestrum::tr(QStringLiteral("Delete this {what}?"), {{QStringLiteral("what"), what}});
    texts.text = kestrum::tr(QStringLiteral("{name} will be removed from this device. This cannot be undone."),
                             {{QStringLiteral("name"), isolated(m_store.recordTitle(&record))}});
    texts.dismissLabel = kestrum::tr(QStringLiteral("Cancel"));
    texts.dismissName = QStringLiteral("cancelButton");
    texts.confirmLabel = kestrum::tr(QStringLiteral("Delete"));
    texts.confirmName = QStringLiteral("confirmButton");
    // A deletion cannot be undone: a stray Enter keeps the record.
    texts.dismissByDefault = true;
    const MessageDialog made = buildMessageDialog(this, texts);
    // What goes with the record: one line per child table that has records
    // linked to it ("4 payments will be removed with it.").
    std::vector<std::pair<const TableDefinition *, qint64>> children;
    // Counts the linked records per table, keeping the tables in the order they first appear.
    // Payment, note, payment, payment gives payments 1, notes 1, then payments 2 and 3, and so the
    // lines "3 payments" and "1 note". Nothing linked means no extra lines.
    for (const RecordReference &child : m_store.childrenRemovedWith(record)) {
        auto found = std::find_if(children.begin(), children.end(),
                                  [&child](const auto &entry) { return entry.first == child.table; });
        if (found == children.end())
            children.emplace_back(child.table, 1);
        else
            ++found->second;
    }
    for (const auto &[childTable, count] : children) {
        const QString label = count == 1 ? childTable->singularLabel : childTable->pluralLabel;
        auto *line = new QLabel(kestrum::tr(QStringLiteral("{n} {what} will be removed with it."),
                                            {{QStringLiteral("n"), Value(count)},
                                             {QStringLiteral("what"), labelInSentence(label)}}),
                                made.dialog);
        line->setObjectName(QStringLiteral("removedWith_") + childTable->key);
        line->setProperty("tone", QStringLiteral("variant"));
        line->setWordWrap(true);
        line->setAlignment(startAlignment(line, Qt::AlignTop));
        made.texts->addWidget(line);
    }
    // Cancel answers no, Delete yes; Escape or the window's close button
    // give no answer, which counts as no.
    connect(made.confirm, &QPushButton::clicked, made.dialog, &QDialog::accept);
    return made.dialog;
}

// Asks, then deletes, with a wait at both steps. The page can vanish during either one, so self is
// tested after each before any member is used; the record pointer in the coroutine's frame keeps
// the record alive throughout.
QCoro::Task<> RecordDetailPage::confirmDelete()
{
    const RecordPtr record = m_store.database().get(m_tableKey, m_recordId);
    if (!record)
        co_return;
    const TableDefinition &table = m_store.appDefinition().table(m_tableKey);
    QPointer<RecordDetailPage> self(this);
    // The page may take the dialog down with it, so the dialog too is held by a guarded pointer
    // and tested after the wait.
    QPointer<QDialog> dialog = buildDeleteDialog(table, *record);
    dialog->setWindowModality(Qt::WindowModal);
    // Returns at once instead of running an event loop of its own; the wait is done by the
    // co_await below.
    dialog->open();
    // Not deleted on close: the awaited signal arrives queued and would be
    // dropped with the dialog.
    const int answer = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
    // Keys go back to the page's window (Escape for back, Tab), also where
    // no window manager hands the focus back by itself.
    if (self && self->isVisible())
        self->window()->activateWindow();
    // Past this line the answer was yes and the page is still on its stack, so m_store may be used
    // again.
    if (answer != QDialog::Accepted || !self || !self->isShown())
        co_return;

    std::optional<QString> refusal;
    try {
        co_await m_store.deleteRecord(*record);
    } catch (const std::exception &error) {
        // A record still in use, or removed here but not written: say so
        // rather than close as if done.
        refusal = userMessage(error);
    }
    // Tested a second time because the user can leave while the deletion runs. Then there is no
    // page left to close, and a refusal has nowhere to be shown.
    if (!self || !self->isShown())
        co_return;
    if (refusal) {
        showSnackBar(self, *refusal);
        co_return;
    }
    if (PageStack *stack = PageStack::of(self))
        stack->popTo(self);
}

} // namespace kestrum
