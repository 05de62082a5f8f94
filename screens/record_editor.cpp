/*
 * Builds a form page from a list of field definitions and hands the entered values to a save
 * operation supplied by the opener. Each field gets one FieldControl; typed text stays in its
 * widget until it is read, while choices, references, dates and toggles write to m_working as soon
 * as the user changes them. Save validates the whole form, gathers the values, awaits the
 * operation, and then either closes the page or shows a banner and leaves the form open. Handlers
 * find their control by field key, and the coroutines check guarded pointers after waiting because
 * the page can go away meanwhile. The finished signal is sent once per page, guarded by
 * m_finished, whether the page is saved, closed or destroyed.
 */
#include "screens/record_editor.h"

#include "core/money_format.h"
#include "core/record.h"
#include "core/record_store.h"
#include "core/store_error.h"
#include "core/text.h"
#include "core/translations.h"
#include "core/typed_number.h"
#include "screens/affix_line_edit.h"
#include "screens/app_theme.h"
#include "screens/date_picker_dialog.h"
#include "screens/drop_down.h"
#include "screens/wrap_layout.h"
#include "screens/app_fonts.h"
#include "screens/icon_font.h"
#include "screens/message_banner.h"
#include "screens/page_stack.h"
#include "screens/standard_tooltips.h"
#include "screens/start_alignment.h"
#include "screens/theme_changes.h"
#include "screens/toggle_switch.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QTextDocument>
#include <QTextOption>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <cmath>

namespace kestrum {

namespace {

// The types whose typed text goes through parseTypedNumber, both when it is checked and when it is
// gathered for saving.
bool isNumberKind(FieldType type)
{
    return type == FieldType::number || type == FieldType::money || type == FieldType::percent;
}

// The types whose value is read from a text widget. The number kinds are included, so
// enteredValues() must ask isNumberKind() first. A new type drawn by buildTextControl() has to be
// listed here as well, or its text is neither checked nor saved.
bool isTextKind(FieldType type)
{
    switch (type) {
    case FieldType::text:
    case FieldType::multiline:
    case FieldType::phone:
    case FieldType::email:
    case FieldType::number:
    case FieldType::money:
    case FieldType::percent:
        return true;
    default:
        return false;
    }
}

// A stored value as the text a user edits: a whole floating number without
// its ".0" (14000, not 14000.0), other numbers in their shortest form.
QString initialText(const Value &value)
{
    // A field without a value starts empty rather than showing a zero.
    if (value.isNone())
        return QString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Infinity and NaN fail the finite test and fall through to the shortest form. The
        // separate zero case covers negative zero, which equals 0 but would be printed as "-0".
        if (std::isfinite(number) && std::trunc(number) == number)
            return number == 0 ? QStringLiteral("0") : QString::number(number, 'f', 0);
        return shortestDoubleText(number);
    }
    return value.textForm();
}

} // namespace

// m_working starts as a copy of m_initial, so m_initial must stay declared before it in the class.
// Later edits go to m_working; m_initial keeps the values the page was opened with and supplies
// the first text of the text fields.
RecordEditor::RecordEditor(QString title, QString buttonLabel, RecordStore &store,
                           std::vector<FieldDefinition> fields, ValueMap values, SaveOperation onSave,
                           QWidget *parent)
    : QWidget(parent),
      m_title(std::move(title)),
      m_buttonLabel(std::move(buttonLabel)),
      m_store(store),
      m_fields(std::move(fields)),
      m_initial(std::move(values)),
      m_onSave(std::move(onSave)),
      m_working(m_initial)
{
    setObjectName(QStringLiteral("recordEditor"));
    buildPage();
}

RecordEditor::~RecordEditor()
{
    // A page taken away without saving still tells its opener.
    if (!m_finished) {
        // Set before the signal, so that a slot which calls closePage() returns at once instead of
        // sending a second result.
        m_finished = true;
        Q_EMIT finished(false);
    }
}

// At 820 px and wider, two 360 px boxes and the 16 px gap make a row of 736 px, which is also the
// width of a multiline field. Narrower windows give each field the full width less the list's two
// 20 px margins: 400 gives 360, and anything under 40 gives 0.
int RecordEditor::fieldWidth(const FieldDefinition &field, int windowWidth)
{
    if (windowWidth >= 820)
        return field.type == FieldType::multiline ? 736 : 360;
    return std::max(windowWidth - 40, 0);
}

QString RecordEditor::buttonText() const
{
    return kestrum::tr(m_buttonLabel);
}

// Runs once, from the constructor. The controls have to exist before applyTheme() and
// updateWidths() at the end, since both walk m_controls.
void RecordEditor::buildPage()
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // App bar: close, title, and the save button with 12 px after it.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("editorAppBar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    barLayout->setSpacing(8);
    auto *closeButton = m_closeButton = new QToolButton(bar);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setProperty("kind", QStringLiteral("icon"));
    closeButton->setIconSize(QSize(24, 24));
    closeButton->setToolTip(closeTooltip());
    closeButton->setAccessibleName(closeButton->toolTip());
    closeButton->setAutoRaise(true);
    connect(closeButton, &QToolButton::clicked, this, [this] { closePage(false); });
    barLayout->addWidget(closeButton);
    m_titleLabel = new QLabel(m_title, bar);
    m_titleLabel->setObjectName(QStringLiteral("editorTitle"));
    m_titleLabel->setFont(themeFont(TextStyle::titleLarge));
    m_titleLabel->setAlignment(startAlignment(m_titleLabel));
    // With the width hint ignored, a long title is cut off instead of forcing the whole page
    // wider.
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    barLayout->addWidget(m_titleLabel, 1);
    m_saveButton = new QPushButton(buttonText(), bar);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setProperty("kind", QStringLiteral("filled"));
    m_saveButton->setAutoDefault(false);
    // Goes through startSave() rather than save(), so that failures save() throws on still reach
    // the banner.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { startSave(); });
    barLayout->addWidget(m_saveButton);
    page->addWidget(bar);

    // The form: a vertically scrolling list with 20 px padding.
    m_scroll = new QScrollArea(this);
    // The list takes the width of the viewport, which lets the wrap layout break rows there; with
    // the horizontal bar off, nothing scrolls sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The form takes focus to scroll with the keys; it is named by the page.
    m_scroll->setAccessibleName(m_title);
    auto *list = new QWidget(m_scroll);
    list->setObjectName(QStringLiteral("editorList"));
    m_listLayout = new QVBoxLayout(list);
    m_listLayout->setContentsMargins(20, 20, 20, 20);
    m_listLayout->setSpacing(0);
    auto *fieldsHost = new QWidget(list);
    m_fieldsLayout = new WrapLayout(fieldsHost, 16, 16);
    // This only spares reallocations. The signal handlers capture field keys and not pointers into
    // the vector, so they do not depend on where its elements lie.
    m_controls.reserve(m_fields.size());
    for (const FieldDefinition &field : m_fields)
        m_fieldsLayout->addWidget(buildField(field));
    m_listLayout->addWidget(fieldsHost);
    // Focus given to the page (the page stack gives it when it shows the
    // page) goes to the first field, ready for typing.
    if (!m_controls.empty() && m_controls.front().input)
        setFocusProxy(m_controls.front().input);
    // Takes up spare height, so that a short form stays at the top.
    m_listLayout->addStretch(1);
    m_scroll->setWidget(list);
    page->addWidget(m_scroll, 1);

    applyTheme();
    // Only the colours are drawn again: what was typed, picked and shown in
    // the banner stays.
    ThemeChanges::follow(this, [this] { applyTheme(); });
    updateWidths();
}

// Fills a local FieldControl and moves it into m_controls at the very end. Until then controlFor()
// cannot find the field, so the build methods work on the reference they are given. Each of them
// must set control.input, which is used below without a null check.
QWidget *RecordEditor::buildField(const FieldDefinition &field)
{
    FieldControl control;
    control.field = field;
    control.box = new QWidget;
    control.box->setObjectName(QStringLiteral("field_") + field.key);
    auto *layout = new QVBoxLayout(control.box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    QString label = kestrum::tr(field.label);
    if (field.required)
        label += QStringLiteral(" *");
    QLabel *caption = nullptr;
    // A toggle draws its own label beside the switch, so it gets no caption above and no buddy
    // below.
    if (field.type != FieldType::toggle) {
        caption = new QLabel(label, control.box);
        caption->setObjectName(QStringLiteral("caption"));
        caption->setProperty("tone", QStringLiteral("variant"));
        caption->setFont(themeFont(TextStyle::labelLarge, QFont::Medium));
        caption->setAlignment(startAlignment(caption));
        layout->addWidget(caption);
    }

    switch (field.type) {
    case FieldType::date:
        buildDateControl(control, layout);
        break;
    case FieldType::choice:
        buildChoiceControl(control, layout);
        break;
    case FieldType::ref:
        buildRefControl(control, layout);
        break;
    case FieldType::toggle:
        buildToggleControl(control, layout);
        break;
    default:
        buildTextControl(control, layout);
        break;
    }

    control.message = new QLabel(control.box);
    control.message->setObjectName(QStringLiteral("message"));
    control.message->setWordWrap(true);
    control.message->setFont(themeFont(TextStyle::labelMedium));
    control.message->setAlignment(startAlignment(control.message, Qt::AlignTop));
    // Being hidden is what marks a field as having no message: messageOf() and recheck() both test
    // for it.
    control.message->hide();
    layout->addWidget(control.message);

    control.input->setObjectName(QStringLiteral("input_") + field.key);
    // The control is named by the label above it, as a screen reader
    // announces it; the label's buddy also ties the two for readers that
    // follow the relation.
    if (caption)
        caption->setBuddy(control.input);
    control.input->setAccessibleName(label);
    // The pointer is copied out first because the control is moved into the vector on the next
    // line.
    QWidget *box = control.box;
    m_controls.push_back(std::move(control));
    return box;
}

// Fills the widget from m_initial and never writes typed text to m_working; controlText() reads
// the widget when the text is needed.
void RecordEditor::buildTextControl(FieldControl &control, QBoxLayout *layout)
{
    const FieldDefinition &field = control.field;
    const QString text = initialText(m_initial.value(field.key));
    const QString hint = field.hint ? kestrum::tr(*field.hint) : QString();
    if (field.type == FieldType::multiline) {
        auto *edit = new QPlainTextEdit(control.box);
        edit->setPlainText(text);
        // The editor can hand back a different text than it was given, for instance with ordinary
        // spaces for no-break spaces. Keeping both forms lets controlText() tell an untouched
        // field and return the given text unchanged.
        control.givenText = text;
        control.shownText = edit->toPlainText();
        edit->setPlaceholderText(hint);
        // Enter makes a new line; Tab moves on to the next field.
        edit->setTabChangesFocus(true);
        QTextOption paragraphs = edit->document()->defaultTextOption();
        paragraphs.setAlignment(startAlignment(edit, {}));
        edit->document()->setDefaultTextOption(paragraphs);
        const int lineHeight = edit->fontMetrics().lineSpacing();
        // Room for four lines, 9 px above and below, and the document's own margin twice. With a
        // 17 px line and a margin of 4 this makes 68 + 18 + 8 = 94 px.
        edit->setFixedHeight(lineHeight * 4 + 2 * 9 + 2 * int(edit->document()->documentMargin()));
        // The key is captured by copy: field refers into the caller's local control, which is gone
        // once the field is built.
        connect(edit, &QPlainTextEdit::textChanged, this, [this, key = field.key] { recheck(key); });
        control.multi = edit;
        control.input = edit;
    } else {
        QString prefix;
        QString suffix;
        if (field.type == FieldType::money) {
            // A store without a currency symbol gets no prefix at all, not a lone space.
            const QString symbol = MoneyFormat::fromStore(m_store).symbol;
            if (!symbol.isEmpty())
                prefix = symbol + u' ';
        }
        if (field.type == FieldType::percent)
            suffix = QStringLiteral("%");
        auto *edit = new AffixLineEdit(prefix, suffix, control.box);
        // Numbers, phone numbers and addresses read left to right even when the interface runs
        // right to left.
        if (isNumberKind(field.type) || field.type == FieldType::phone || field.type == FieldType::email)
            layOutLeftToRight(edit);
        // The text is set before textChanged is connected, so filling the field does not count as
        // an edit.
        edit->setText(text);
        edit->setAlignment(startAlignment(edit));
        edit->setPlaceholderText(hint);
        // These hints only suggest a fitting on-screen keyboard. They do not keep other characters
        // out, so numbers are still checked in validateText().
        switch (field.type) {
        case FieldType::number:
        case FieldType::money:
        case FieldType::percent:
            edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            break;
        case FieldType::phone:
            edit->setInputMethodHints(Qt::ImhDialableCharactersOnly);
            break;
        case FieldType::email:
            edit->setInputMethodHints(Qt::ImhEmailCharactersOnly);
            break;
        default:
            break;
        }
        // Enter saves from a single-line field; in a multiline field it starts a new line instead.
        connect(edit, &QLineEdit::returnPressed, this, [this] { startSave(); });
        connect(edit, &QLineEdit::textChanged, this, [this, key = field.key] { recheck(key); });
        control.line = edit;
        control.input = edit;
    }
    layout->addWidget(control.input);
}

void RecordEditor::buildChoiceControl(FieldControl &control, QBoxLayout *layout)
{
    const FieldDefinition &field = control.field;
    auto *combo = new DropDown(control.box);
    // The user sees the translated choice, while the item data holds the untranslated one, which
    // is what gets stored.
    for (const QString &choice : field.choices)
        combo->addItem(kestrum::tr(choice), choice);
    const Value current = m_working.value(field.key);
    // A stored text that is not among the choices gives index -1, so the box shows no selection.
    // m_working still holds that text: an optional field saves it back unless the user picks
    // something, while a required one is refused as not filled.
    combo->setCurrentIndex(current.isText() ? int(field.choices.indexOf(current.text())) : -1);
    const QString key = field.key;
    // The activated signal comes from the user's own choice and not from setCurrentIndex(), so
    // showing the stored value does not write to m_working.
    connect(combo, &QComboBox::activated, this, [this, combo, key](int index) {
        if (index >= 0)
            m_working.set(key, combo->itemData(index).toString());
        recheck(key);
    });
    control.combo = combo;
    control.input = combo;
    layout->addWidget(combo);
}

// Lists the records of the referenced table by title, with the record id as item data. A field
// that names no table, or one without records, ends up with a note below the box.
void RecordEditor::buildRefControl(FieldControl &control, QBoxLayout *layout)
{
    const FieldDefinition &field = control.field;
    auto *combo = new DropDown(control.box);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);

    const QString refTable = field.refTable.value_or(QString());
    std::vector<std::pair<QString, RecordPtr>> listed;
    if (!refTable.isEmpty()) {
        // The lower-cased title is kept beside the record as the sort key, so it is made once per
        // record and not at each comparison. It puts "anna" before "Bert", which plain code unit
        // order would reverse.
        for (const RecordPtr &record : m_store.database().records(refTable))
            listed.emplace_back(lowerCased(m_store.recordTitle(record)), record);
    }
    // Code unit by code unit, as the titles' lower-cased texts compare.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    // The empty id stands for no record. Since this entry comes first, the records of an optional
    // field start at index 1.
    if (!field.required)
        combo->addItem(kestrum::tr(QStringLiteral("None")), QString());
    for (const auto &[lowered, record] : listed)
        combo->addItem(m_store.recordTitle(record), record->id);

    const Value current = m_working.value(field.key);
    int selected = -1;
    if (!current.isNone()) {
        const QString id = current.textForm();
        // Starts past the "None" entry, so a stored empty text does not match its empty id. If no
        // id matches, or no value is stored, selected stays -1 and the box shows no entry, not
        // even "None".
        for (int i = field.required ? 0 : 1; i < combo->count(); ++i) {
            if (combo->itemData(i).toString() == id) {
                selected = i;
                break;
            }
        }
    }
    combo->setCurrentIndex(selected);
    // The list that opens is at most 420 px high.
    combo->setMaxVisibleItems(std::max(1, 420 / DropDown::rowHeight));
    combo->view()->setMaximumHeight(420);

    const QString key = field.key;
    connect(combo, &QComboBox::activated, this, [this, combo, key](int index) {
        if (index < 0)
            return;
        const QString id = combo->itemData(index).toString();
        // Choosing "None" stores an absent value, not an empty text.
        m_working.set(key, id.isEmpty() ? Value() : Value(id));
        recheck(key);
    });
    control.combo = combo;
    control.input = combo;
    layout->addWidget(combo);

    if (listed.empty()) {
        const TableDefinition *target = m_store.appDefinition().findTable(refTable);
        // If the definition has no such table, the note shows the table key in place of a label.
        const QString what = target ? labelInSentence(target->pluralLabel) : refTable;
        auto *note = new QLabel(kestrum::tr(QStringLiteral("Add {what} first."), {{QStringLiteral("what"), what}}),
                                control.box);
        note->setObjectName(QStringLiteral("emptyReference"));
        note->setProperty("tone", QStringLiteral("outline"));
        note->setWordWrap(true);
        note->setAlignment(startAlignment(note, Qt::AlignTop));
        layout->addWidget(note);
    }
}

void RecordEditor::buildDateControl(FieldControl &control, QBoxLayout *layout)
{
    // A tappable box that looks like the other fields: the date at the
    // start, the calendar icon at the end.
    auto *button = new QPushButton(control.box);
    button->setObjectName(QStringLiteral("dateButton"));
    button->setProperty("kind", QStringLiteral("field"));
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    auto *inner = new QHBoxLayout(button);
    inner->setContentsMargins(14, 0, 10, 0);
    auto *text = new QLabel(button);
    text->setObjectName(QStringLiteral("dateText"));
    text->setAlignment(startAlignment(button));
    // Without this the label would take the click meant for the button beneath it; the icon needs
    // the same.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(text, 1);
    auto *icon = new QLabel(button);
    icon->setObjectName(QStringLiteral("dateIcon"));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(icon);
    const QString key = control.field.key;
    // The returned task is dropped, and the coroutine runs on by itself until the dialog closes.
    connect(button, &QPushButton::clicked, this, [this, key] { pickDate(key); });
    control.dateButton = button;
    control.dateText = text;
    control.input = button;
    layout->addWidget(button);
    // Comes last because showDate() needs both the text label and the button set. It is given the
    // control itself, which is not yet in m_controls.
    showDate(control);
}

void RecordEditor::buildToggleControl(FieldControl &control, QBoxLayout *layout)
{
    auto *row = new QWidget(control.box);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    QString label = kestrum::tr(control.field.label);
    if (control.field.required)
        label += QStringLiteral(" *");
    auto *title = new QLabel(label, row);
    title->setObjectName(QStringLiteral("caption"));
    title->setWordWrap(true);
    title->setFont(themeFont(TextStyle::bodyLarge));
    title->setAlignment(startAlignment(title));
    rowLayout->addWidget(title, 1);
    auto *toggle = new ToggleSwitch(row);
    // Only the boolean true is on; the text "true" is not.
    toggle->setChecked(m_working.value(control.field.key) == Value(true));
    const QString key = control.field.key;
    // Connected after setChecked(), so the starting state is not written to m_working: a toggle
    // nobody touches keeps its stored value, and an absent one does not turn into false. No
    // recheck is needed, as validate() has no rule for toggles.
    connect(toggle, &ToggleSwitch::toggled, this, [this, key](bool on) { m_working.set(key, on); });
    rowLayout->addWidget(toggle);
    control.toggle = toggle;
    control.input = toggle;
    layout->addWidget(row);
}

// Draws the date from m_working, so it has to be called after each change there. For a control
// without a date label it does nothing.
void RecordEditor::showDate(FieldControl &control)
{
    if (!control.dateText)
        return;
    const auto date = parseStoredDate(m_working.value(control.field.key));
    control.dateText->setText(MoneyFormat::fromStore(m_store).date(date));
    // The button is named by its label; the date it shows is what a screen
    // reader reads after the name.
    control.dateButton->setAccessibleDescription(control.dateText->text());
}

// Searches in field order, so the first of two fields with the same key would win. The pointer
// leads into m_controls and must not be kept while that vector grows.
RecordEditor::FieldControl *RecordEditor::controlFor(const QString &key)
{
    for (FieldControl &control : m_controls) {
        if (control.field.key == key)
            return &control;
    }
    return nullptr;
}

const RecordEditor::FieldControl *RecordEditor::controlFor(const QString &key) const
{
    for (const FieldControl &control : m_controls) {
        if (control.field.key == key)
            return &control;
    }
    return nullptr;
}

QWidget *RecordEditor::control(const QString &fieldKey) const
{
    const FieldControl *found = controlFor(fieldKey);
    return found ? found->input : nullptr;
}

QString RecordEditor::messageOf(const QString &fieldKey) const
{
    const FieldControl *found = controlFor(fieldKey);
    // isHidden() looks at the label's own flag, whereas isVisible() would also be false while the
    // page itself is not on screen.
    return found && !found->message->isHidden() ? found->message->text() : QString();
}

// Starts at the field's current date, including one picked since the page opened, or at today when
// there is none or it cannot be parsed.
QDate RecordEditor::pickerStartDate(const QString &fieldKey) const
{
    const auto stored = parseStoredDate(m_working.value(fieldKey));
    const QDate start = stored ? stored->date() : todayDate().date();
    // A date outside the picker's range opens at the nearest end of it.
    return std::clamp(start, DatePickerDialog::firstPickableDate(), DatePickerDialog::lastPickableDate());
}

// Returns the message to show, or nothing when the text is acceptable. The required test comes
// first, so a required number holding only spaces gets "Required" and not "Enter a number". An
// optional number may stay empty, and enteredValues() then makes it 0.
std::optional<QString> RecordEditor::validateText(const FieldDefinition &field, const QString &text) const
{
    const QString clean = trimmed(text);
    if (field.required && clean.isEmpty())
        return kestrum::tr(QStringLiteral("Required"));
    if (isNumberKind(field.type) && !clean.isEmpty() && std::isnan(parseTypedNumber(text)))
        return kestrum::tr(QStringLiteral("Enter a number"));
    return std::nullopt;
}

// No selection and the empty id of "None" both count as not filled.
std::optional<QString> RecordEditor::validateRequired(const FieldDefinition &field,
                                                      const std::optional<QString> &selected) const
{
    if (field.required && (!selected || isBlank(*selected)))
        return kestrum::tr(QStringLiteral("Required"));
    return std::nullopt;
}

// Looks in m_working because the button holds only the date formatted for display.
std::optional<QString> RecordEditor::validateDate(const FieldDefinition &field) const
{
    const Value value = m_working.value(field.key);
    if (field.required && (value.isNone() || isBlank(value.textForm())))
        return kestrum::tr(QStringLiteral("Required"));
    return std::nullopt;
}

QString RecordEditor::controlText(const FieldControl &control) const
{
    if (control.line)
        return control.line->text();
    if (control.multi) {
        // Also true when an edit was undone by hand, so the given text comes back then too.
        if (control.multi->toPlainText() == control.shownText)
            return control.givenText;
        // Edited: the typed text with its own no-break spaces and line
        // separators; only the breaks between paragraphs become line breaks.
        QString text = control.multi->document()->toRawText();
        // The raw text marks the end of a paragraph with U+2029, so "a" and "b" on two lines
        // arrive joined by that character and leave as "a\nb".
        text.replace(QChar::ParagraphSeparator, u'\n');
        return text;
    }
    return QString();
}

std::optional<QString> RecordEditor::selectedValue(const FieldControl &control) const
{
    if (!control.combo || control.combo->currentIndex() < 0)
        return std::nullopt;
    // Gives the stored choice or record id, not the translated or titled text on display.
    return control.combo->currentData().toString();
}

// No message both clears the text and hides the label, which also stops recheck() from following
// the field.
void RecordEditor::setMessage(FieldControl &control, const std::optional<QString> &message)
{
    control.message->setText(message.value_or(QString()));
    control.message->setVisible(message.has_value());
}

// Picks the rule by type and changes nothing on screen. A toggle has no rule, even when marked
// required, since off is an answer too.
std::optional<QString> RecordEditor::validate(const FieldControl &control) const
{
    const FieldType type = control.field.type;
    if (isTextKind(type))
        return validateText(control.field, controlText(control));
    if (type == FieldType::choice || type == FieldType::ref)
        return validateRequired(control.field, selectedValue(control));
    if (type == FieldType::date)
        return validateDate(control.field);
    return std::nullopt;
}

bool RecordEditor::validateAll()
{
    bool valid = true;
    // Goes on after the first failure, so that one press of Save marks each field that needs
    // attention and clears the messages of those now in order.
    for (FieldControl &control : m_controls) {
        const std::optional<QString> message = validate(control);
        setMessage(control, message);
        valid = valid && !message;
    }
    return valid;
}

void RecordEditor::recheck(const QString &fieldKey)
{
    // Messages first appear when Save checks the form; one shown already
    // follows the field from then on, so "Required" goes as soon as the
    // field is filled rather than at the next Save.
    FieldControl *control = controlFor(fieldKey);
    // validate() reads the current state, so callers must store a new value before they call this.
    if (control && !control->message->isHidden())
        setMessage(*control, validate(*control));
}

// The result holds only the keys of this editor's fields; other keys in the values the page was
// opened with are not passed on.
ValueMap RecordEditor::enteredValues() const
{
    ValueMap entered;
    for (const FieldControl &control : m_controls) {
        const FieldDefinition &field = control.field;
        if (isNumberKind(field.type)) {
            const QString clean = trimmed(controlText(control));
            const double number = clean.isEmpty() ? std::nan("") : parseTypedNumber(clean);
            // An empty number becomes the integer 0, while a typed one is stored as floating: ""
            // gives 0 and "12" gives 12.0. save() validates first, so text that does not parse
            // does not reach this fallback from there.
            entered.set(field.key, std::isnan(number) ? Value(qint64(0)) : Value(number));
        } else if (isTextKind(field.type)) {
            entered.set(field.key, trimmed(controlText(control)));
        } else {
            // Dates, choices, references and toggles were written to m_working by their handlers;
            // untouched ones still carry the opening value.
            entered.set(field.key, m_working.value(field.key));
        }
    }
    return entered;
}

void RecordEditor::setErrorText(const QString &text)
{
    m_errorText = text;
    // The block is made on the first error and stays as the first item of the list, above the
    // fields. Later errors only replace what is in it.
    if (!m_banner) {
        m_banner = new QWidget(m_scroll->widget());
        m_banner->setObjectName(QStringLiteral("bannerBlock"));
        auto *layout = new QVBoxLayout(m_banner);
        layout->setContentsMargins(0, 0, 0, 12);
        layout->setSpacing(0);
        m_listLayout->insertWidget(0, m_banner);
    }
    // A new banner for the new text, as the page would draw it.
    auto *layout = static_cast<QVBoxLayout *>(m_banner->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto *banner = new MessageBanner(text, m_banner);
    banner->setObjectName(QStringLiteral("errorBanner"));
    layout->addWidget(banner);
    // The form may be scrolled far down when the save fails, and the banner at its top would go
    // unseen.
    m_scroll->ensureWidgetVisible(m_banner);
}

namespace {

// The button's press: a save that failed in a way the store does not
// explain (a file that could not be written) must not pass in silence, as
// if the record were safely stored; its message goes in the banner and the
// form stays open for another try.
QCoro::Task<> saveReportingFailures(QPointer<RecordEditor> editor, std::function<void(const QString &)> show)
{
    std::optional<QString> failure;
    try {
        // save() shows a StoreError itself, so what arrives here is some other failure.
        co_await editor->save();
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    // The page may have been taken away while the save ran, and then there is no banner to write
    // to.
    if (failure && editor)
        show(*failure);
}

} // namespace

void RecordEditor::startSave()
{
    // The button's press starts the save and does not wait for it.
    QPointer<RecordEditor> self(this);
    // The coroutine holds its own copies of the pointer and the callback, so it can outlive this
    // call although the task is dropped.
    saveReportingFailures(self, [self](const QString &message) {
        if (self)
            self->setErrorText(message);
    });
}

// Validates, gathers, waits for the save operation and closes the page on success. A StoreError is
// shown in the banner; other exceptions are passed on to the caller. In both cases the form keeps
// its contents and can be saved again.
QCoro::Task<> RecordEditor::save()
{
    // A second press or Enter while the first save still runs would otherwise call the save
    // operation twice.
    if (m_saving)
        co_return;
    if (!validateAll())
        co_return;
    ValueMap entered = enteredValues();
    m_saving = true;
    QPointer<RecordEditor> self(this);
    std::optional<QString> refusal;
    try {
        co_await m_onSave(std::move(entered));
    } catch (const StoreError &error) {
        refusal = userMessage(error);
    } catch (...) {
        // Without the reset, each later press would return at the m_saving check and the form
        // could not be saved again.
        if (self)
            m_saving = false;
        throw;
    }
    // From here on members are used, which is only allowed if the page outlived the wait.
    if (!self)
        co_return;
    m_saving = false;
    if (refusal) {
        setErrorText(*refusal);
        co_return;
    }
    closePage(true);
}

// Takes the key by value because the coroutine still needs it after the clicked handler has
// returned.
QCoro::Task<> RecordEditor::pickDate(QString fieldKey)
{
    if (!controlFor(fieldKey))
        co_return;
    QPointer<RecordEditor> self(this);
    // The dialog is a child of the page and is destroyed with it, hence the check of both pointers
    // after the wait.
    QPointer<DatePickerDialog> dialog = new DatePickerDialog(pickerStartDate(fieldKey), this);
    dialog->open();
    // Not deleted on close: the awaited signal arrives queued and would be
    // dropped with the dialog.
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!self || !dialog)
        co_return;
    const QDate picked = dialog->selectedDate();
    // Released before the result is looked at, so that a cancelled dialog is freed as well.
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return;
    // Stored first, because both showDate() and recheck() read the date from m_working.
    m_working.set(fieldKey, isoDate(picked));
    if (FieldControl *control = controlFor(fieldKey))
        showDate(*control);
    recheck(fieldKey);
}

// Closes at most once. The opener hears the result while the page is still on its stack, and a
// page without a stack only sends the signal. A slot connected directly must not delete the page,
// which is still used after the signal.
void RecordEditor::closePage(bool saved)
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished(saved);
    if (PageStack *stack = PageStack::of(this))
        stack->popTo(this);
}

void RecordEditor::updateWidths()
{
    // The window's width decides between one and two columns, not the page's own width, which may
    // be smaller.
    const int windowWidth = window() ? window()->width() : width();
    for (FieldControl &control : m_controls)
        control.box->setFixedWidth(fieldWidth(control.field, windowWidth));
    // Makes the wrap layout work out its rows again for the new box widths.
    m_fieldsLayout->invalidate();
}

void RecordEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateWidths();
}

// Sets just the colours and icons that the code paints itself, so it can run at any time without
// touching entered values. Icons are coloured pixmaps and have to be made anew for each scheme.
void RecordEditor::applyTheme()
{
    const ColorScheme &scheme = AppTheme::of(this).scheme;
    m_closeButton->setIcon(IconFont::icon(QStringLiteral("close"), scheme.onSurface));
    // The form with alpha keeps a translucent theme colour translucent in the style sheet.
    const QString error = scheme.error.name(QColor::HexArgb);
    // The date box is a button that must look like the text boxes beside it.
    const QString dateStyle = QStringLiteral(
        "QPushButton { background: transparent; border: 1px solid %1; border-radius: 10px;"
        " min-height: 46px; padding: 0px; }"
        "QPushButton:hover { border-color: %2; }"
        "QPushButton:focus { border: 2px solid %3; }")
        .arg(scheme.outline.name(QColor::HexArgb), scheme.onSurface.name(QColor::HexArgb),
             scheme.primary.name(QColor::HexArgb));
    for (FieldControl &control : m_controls) {
        control.message->setStyleSheet(QStringLiteral("color: %1;").arg(error));
        if (control.dateButton) {
            control.dateButton->setStyleSheet(dateStyle);
            // Finds the label by the object name given in buildDateControl(), so the two names
            // must stay the same.
            if (auto *icon = control.dateButton->findChild<QLabel *>(QStringLiteral("dateIcon")))
                icon->setPixmap(IconFont::icon(QStringLiteral("calendar_today_outlined"),
                                               scheme.onSurfaceVariant, 20)
                                    .pixmap(20, 20));
        }
    }
}

void RecordEditor::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // applyTheme() sets style sheets on child widgets only. One set on the page itself would send
    // StyleChange here again and loop.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyTheme();
}

} // namespace kestrum
