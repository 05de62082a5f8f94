#include "screens/settings_screen.h"

#include "core/money_format.h"
#include "core/record_store.h"
#include "core/text.h"
#include "core/translations.h"
#include "exchange/backup/restore_backup.h"
#include "exchange/backup/save_backup.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/detached_action.h"
#include "screens/sync_section.h"
#include "screens/wrap_layout.h"
#include "screens/icon_font.h"
#include "screens/snack_bar.h"
#include "screens/start_alignment.h"
#include "screens/toggle_switch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kestrum {

namespace {

const QString decimalsKey = QStringLiteral("decimals");
const QString currencyKey = QStringLiteral("currency");

// A horizontal rule in the middle of a band 40 pixels high, between the
// page's sections.
class SectionDivider : public QWidget {
public:
    explicit SectionDivider(QWidget *parent) : QWidget(parent) { setFixedHeight(40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() / 2, width(), 1), AppTheme::of(this).scheme.outlineVariant);
    }
};

// Only the number 2 turns decimals on, as for the money format.
bool twoDecimals(const Value &value)
{
    return (value.isInteger() && value.toInteger() == 2) || (value.isDouble() && value.toDouble() == 2.0);
}

QLabel *paragraph(const QString &text, QWidget *parent, bool muted)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (muted)
        label->setProperty("tone", QStringLiteral("variant"));
    label->setAlignment(startAlignment(label, Qt::AlignTop));
    return label;
}

// Saves the copy and says so; the host is taken before the wait, and the
// page may have been made anew meanwhile. A failure goes to the same host
// through startDetached.
QCoro::Task<> saveSettingsAndTell(RecordStore &store, ValueMap settings, QPointer<QWidget> host)
{
    co_await store.saveSettings(std::move(settings));
    if (host)
        showSnackBar(host, kestrum::tr(QStringLiteral("Saved.")));
}

QCoro::Task<> saveBackupTask(RecordStore &store)
{
    // Whether a file was saved or the dialog cancelled, nothing is shown.
    co_await saveBackup(store);
}

QCoro::Task<> restoreBackupTask(RecordStore &store, SnackBarHost host)
{
    // The pages take the restored settings themselves (databaseReplaced).
    co_await restoreBackupAction(store, std::move(host));
}

} // namespace

const std::vector<SettingsScreen::BusinessKey> &SettingsScreen::businessKeys()
{
    static const std::vector<BusinessKey> keys{
        {QStringLiteral("business"), phraseForLater(QStringLiteral("Business name")), std::nullopt},
        {QStringLiteral("address"), phraseForLater(QStringLiteral("Address")), std::nullopt},
        {QStringLiteral("phone"), phraseForLater(QStringLiteral("Phone")), std::nullopt},
        {currencyKey, phraseForLater(QStringLiteral("Currency symbol")), QStringLiteral("Rs, $, AED, \u20B9, \u20AC")},
        {QStringLiteral("footer"), phraseForLater(QStringLiteral("Note at the bottom of documents")),
         phraseForLater(QStringLiteral("Thank you for your business."))},
    };
    return keys;
}

SettingsScreen::SettingsScreen(RecordStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    // The working copy is taken once, when the page is first made.
    m_copy = m_store.database().settings;
    build();
    // A restored backup replaces the settings wholesale: whichever page is
    // shown then (the one that started the restore, or one made anew by a
    // theme or language change meanwhile) takes them, dropping what was
    // typed before. Left showing the old details, a later Save would write
    // them over what was just restored.
    connect(&m_store, &RecordStore::databaseReplaced, this, &SettingsScreen::reloadFromStore);
}

void SettingsScreen::reloadFromStore()
{
    State fresh;
    fresh.settings = m_store.database().settings;
    m_copy = fresh.settings;
    for (const BusinessKey &business : businessKeys())
        fresh.texts.append(startingText(business.key));
    restoreState(fresh);
}

void SettingsScreen::restoreState(const State &state)
{
    m_copy = state.settings;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        m_fields[i]->setText(state.texts.value(int(i)));
        m_fields[i]->setCursorPosition(0);
    }
    const QSignalBlocker quiet(m_decimals);
    m_decimals->setChecked(twoDecimals(m_copy.value(decimalsKey)));
}

QString SettingsScreen::startingText(const QString &key) const
{
    const Value *value = m_copy.find(key);
    // A currency that is absent (or null, which the money format reads the
    // same way) starts as the symbol money is shown with now.
    if (key == currencyKey && (!value || value->isNone()))
        return MoneyFormat::fromStore(m_store).symbol;
    return value ? value->textForm() : QString();
}

SettingsScreen::State SettingsScreen::state() const
{
    State state;
    state.settings = m_copy;
    for (const QLineEdit *field : m_fields)
        state.texts.append(field->text());
    return state;
}

QLineEdit *SettingsScreen::field(const QString &key) const
{
    const auto &keys = businessKeys();
    for (size_t i = 0; i < keys.size() && i < m_fields.size(); ++i) {
        if (keys[i].key == key)
            return m_fields[i];
    }
    return nullptr;
}

void SettingsScreen::build()
{
    setObjectName(QStringLiteral("settingsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Named as the destination, for the screen reader that reaches it.
    m_scroll->setAccessibleName(kestrum::tr(QStringLiteral("Settings")));
    outer->addWidget(m_scroll);

    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("settingsPage"));
    m_column = new QVBoxLayout(m_page);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(0);

    m_column->addWidget(heading(kestrum::tr(QStringLiteral("Language")), m_page));
    m_column->addSpacing(8);
    m_column->addWidget(buildLanguageChoice(m_page));
    m_column->addSpacing(4);
    m_column->addWidget(paragraph(
        kestrum::tr(QStringLiteral("Printed documents stay in English so they can be read by customers and banks everywhere.")),
        m_page, true));
    m_column->addWidget(new SectionDivider(m_page));

    m_column->addWidget(heading(kestrum::tr(QStringLiteral("Business details")), m_page));
    m_column->addSpacing(4);
    m_column->addWidget(paragraph(kestrum::tr(QStringLiteral("Printed at the top of receipts, statements and reports.")),
                                  m_page, false));
    m_column->addSpacing(16);
    const auto &keys = businessKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        m_column->addWidget(settingsField(m_page, keys[i].key, keys[i].label, keys[i].hint));
        m_fields.back()->setText(startingText(keys[i].key));
        m_fields.back()->setCursorPosition(0);
    }
    m_column->addWidget(buildDecimalsRow(m_page));
    m_save = new QPushButton(kestrum::tr(QStringLiteral("Save")), m_page);
    m_save->setObjectName(QStringLiteral("saveSettingsButton"));
    m_save->setProperty("kind", QStringLiteral("filled"));
    m_save->setCursor(Qt::PointingHandCursor);
    connect(m_save, &QPushButton::clicked, this, &SettingsScreen::saveBusinessDetails);
    m_column->addWidget(m_save);
    m_column->addWidget(new SectionDivider(m_page));

    m_column->addWidget(heading(kestrum::tr(QStringLiteral("Your data")), m_page));
    m_column->addSpacing(4);
    m_column->addWidget(paragraph(
        kestrum::tr(QStringLiteral("Everything stays on this device. Make a backup regularly and keep it somewhere safe.")),
        m_page, false));
    m_column->addSpacing(12);
    m_column->addWidget(buildDataButtons(m_page));
    // Sections appended later (the sync section) go here, above the stretch
    // that keeps a short page at the top.
    m_column->addStretch(1);
    // The sync section is the page's last block.
    appendSection(new SyncSection(m_store, m_page));

    m_scroll->setWidget(m_page);
}

QWidget *SettingsScreen::heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(themeFont(TextStyle::titleMedium, QFont::Bold));
    label->setWordWrap(true);
    label->setAlignment(startAlignment(label));
    return label;
}

QWidget *SettingsScreen::buildLanguageChoice(QWidget *parent)
{
    m_language = new QComboBox(parent);
    m_language->setObjectName(QStringLiteral("languageBox"));
    // Native names, never translated, in the table's order.
    const QString current = Translations::instance().currentLanguage();
    for (const Language &language : Language::all()) {
        m_language->addItem(language.nativeName, language.code);
        if (language.code == current)
            m_language->setCurrentIndex(m_language->count() - 1);
    }
    m_language->setAccessibleName(kestrum::tr(QStringLiteral("Language")));
    connect(m_language, &QComboBox::activated, this, &SettingsScreen::chooseLanguage);
    return m_language;
}

void SettingsScreen::chooseLanguage(int index)
{
    const QString code = m_language->itemData(index).toString();
    if (code.isEmpty() || code == Translations::instance().currentLanguage())
        return;
    // The store saves the choice and notifies; the shell is then made again
    // in the new language and hands this page's state to the new page.
    startDetached(lastingSnackBarHost(this), m_store.changeLanguage(code));
}

QWidget *SettingsScreen::settingsField(QWidget *parent, const QString &key, const QString &label,
                                       const std::optional<QString> &hint)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("field_") + key);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const QString caption = kestrum::tr(label);
    auto *title = new QLabel(caption, box);
    title->setProperty("tone", QStringLiteral("variant"));
    title->setFont(themeFont(TextStyle::labelLarge, QFont::Medium));
    title->setAlignment(startAlignment(title));
    layout->addWidget(title);
    auto *edit = new QLineEdit(box);
    edit->setObjectName(QStringLiteral("input_") + key);
    if (key == QLatin1String("phone"))
        layOutLeftToRight(edit);
    edit->setAlignment(startAlignment(edit));
    edit->setAccessibleName(caption);
    if (hint)
        edit->setPlaceholderText(kestrum::tr(*hint));
    title->setBuddy(edit);
    layout->addWidget(edit);
    layout->addSpacing(12);
    m_fields.push_back(edit);
    return box;
}

QWidget *SettingsScreen::buildDecimalsRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("decimalsRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The height of a list row, so the switch stands clear of the button.
    row->setMinimumHeight(56);
    const QString text = kestrum::tr(QStringLiteral("Show 2 decimal places"));
    auto *label = new QLabel(text, row);
    label->setWordWrap(true);
    label->setFont(themeFont(TextStyle::bodyLarge));
    label->setAlignment(startAlignment(label));
    layout->addWidget(label, 1);
    m_decimals = new ToggleSwitch(row);
    m_decimals->setObjectName(QStringLiteral("decimalsSwitch"));
    m_decimals->setAccessibleName(text);
    m_decimals->setChecked(twoDecimals(m_copy.value(decimalsKey)));
    // Only the copy changes; the store sees it at the next Save.
    connect(m_decimals, &ToggleSwitch::toggled, this,
            [this](bool on) { m_copy.set(decimalsKey, Value(qint64(on ? 2 : 0))); });
    layout->addWidget(m_decimals);
    return row;
}

QPushButton *SettingsScreen::dataButton(const QString &icon, const QString &label, QWidget *parent)
{
    auto *button = new QPushButton(kestrum::tr(label), parent);
    button->setProperty("kind", QStringLiteral("outlined"));
    button->setIcon(IconFont::icon(icon, AppTheme::of(this).scheme.primary, 18));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QWidget *SettingsScreen::buildDataButtons(QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("dataButtons"));
    auto *flow = new WrapLayout(row, 10, 10);

    m_saveBackup = dataButton(QStringLiteral("save_alt"), phraseForLater(QStringLiteral("Save backup")), row);
    m_saveBackup->setObjectName(QStringLiteral("saveBackupButton"));
    connect(m_saveBackup, &QPushButton::clicked, this,
            [this] { startDetached(lastingSnackBarHost(this), saveBackupTask(m_store)); });
    flow->addWidget(m_saveBackup);

    m_restoreBackup = dataButton(QStringLiteral("restore"), phraseForLater(QStringLiteral("Restore backup")), row);
    m_restoreBackup->setObjectName(QStringLiteral("restoreBackupButton"));
    connect(m_restoreBackup, &QPushButton::clicked, this, [this] {
        // The outcome shows over the window, taken now: a theme or language
        // change while the file dialog is open or the restore runs makes
        // this page anew.
        QPointer<QWidget> host(lastingSnackBarHost(this));
        SnackBarHost tell = [host](const QString &message) {
            if (host)
                showSnackBar(host, message);
        };
        startDetached(host, restoreBackupTask(m_store, std::move(tell)));
    });
    flow->addWidget(m_restoreBackup);

    m_sampleData = dataButton(QStringLiteral("auto_awesome_outlined"), phraseForLater(QStringLiteral("Add sample data")), row);
    m_sampleData->setObjectName(QStringLiteral("sampleDataButton"));
    // At once and without a message; only a failure to save shows.
    connect(m_sampleData, &QPushButton::clicked, this,
            [this] { startDetached(lastingSnackBarHost(this), m_store.addSampleData()); });
    flow->addWidget(m_sampleData);
    return row;
}

void SettingsScreen::saveBusinessDetails()
{
    const auto &keys = businessKeys();
    for (size_t i = 0; i < keys.size() && i < m_fields.size(); ++i)
        m_copy.set(keys[i].key, Value(trimmed(m_fields[i]->text())));
    QWidget *host = lastingSnackBarHost(this);
    startDetached(host, saveSettingsAndTell(m_store, m_copy, QPointer<QWidget>(host)));
}

void SettingsScreen::refresh()
{
    // Only the language choice follows the store; everything else is the
    // user's work in progress.
    const int index = m_language->findData(Translations::instance().currentLanguage());
    if (index >= 0 && index != m_language->currentIndex())
        m_language->setCurrentIndex(index);
}

void SettingsScreen::appendSection(QWidget *section)
{
    if (!section)
        return;
    const int stretch = m_column->count() - 1; // the stretch stays last
    m_column->insertWidget(stretch, new SectionDivider(m_page));
    m_column->insertWidget(stretch + 1, section);
}

} // namespace kestrum
