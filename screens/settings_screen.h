// The "Settings" destination: the UI language, the business details that
// printed documents carry, money decimals, the data actions (backup,
// restore, sample data) and, last, the sync section. The page works on its
// own copy of the settings while it is shown; nothing reaches the store
// until "Save".
#pragma once

#include "core/value.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kestrum {

class RecordStore;
class ToggleSwitch;

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    // One business detail that the page edits as text.
    struct BusinessKey {
        QString key;
        QString label;
        std::optional<QString> hint;
    };
    // "business", "address", "phone", "currency", "footer", in page order.
    static const std::vector<BusinessKey> &businessKeys();

    // What the user has typed and switched but not saved. A rebuild of the
    // shell (new language, new theme) hands it to the new page.
    struct State {
        ValueMap settings;
        QStringList texts; // one per business key, in order
    };

    explicit SettingsScreen(RecordStore &store, QWidget *parent = nullptr);

    State state() const;
    // Puts back the state of an earlier page (the shell made anew).
    void restoreState(const State &state);
    // Takes the settings copy and the texts afresh from the store, dropping
    // unsaved changes: run whenever a restored backup replaces the store's
    // data, whichever page started the restore.
    void reloadFromStore();
    // The settings copy as it stands (switch included, texts not).
    const ValueMap &settingsCopy() const { return m_copy; }

    // "Save": puts the trimmed texts into the copy, stores the copy as the
    // settings and shows "Saved."; a failure shows its message instead.
    void saveBusinessDetails();

    // Called by the shell on a store notification of everything (a load,
    // a restore, a new language). The page keeps what the user typed:
    // settings changed elsewhere (sync) show the next time the page is
    // opened; only a restore reaches the page at once.
    Q_INVOKABLE void refresh();

    // Adds a block at the end of the page, after a divider: the place of
    // the sync section.
    void appendSection(QWidget *section);

    // The controls, for tests and screenshots.
    QComboBox *languageBox() const { return m_language; }
    QLineEdit *field(const QString &key) const;
    ToggleSwitch *decimalsSwitch() const { return m_decimals; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *saveBackupButton() const { return m_saveBackup; }
    QPushButton *restoreBackupButton() const { return m_restoreBackup; }
    QPushButton *sampleDataButton() const { return m_sampleData; }
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    void build();
    QWidget *heading(const QString &text, QWidget *parent);
    QWidget *settingsField(QWidget *parent, const QString &key, const QString &label,
                           const std::optional<QString> &hint);
    QWidget *buildLanguageChoice(QWidget *parent);
    QWidget *buildDecimalsRow(QWidget *parent);
    QWidget *buildDataButtons(QWidget *parent);
    QPushButton *dataButton(const QString &icon, const QString &label, QWidget *parent);
    void chooseLanguage(int index);
    // The text a business field starts with when the copy holds nothing.
    QString startingText(const QString &key) const;

    RecordStore &m_store;
    ValueMap m_copy;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_page = nullptr;
    QVBoxLayout *m_column = nullptr;
    QComboBox *m_language = nullptr;
    std::vector<QLineEdit *> m_fields;
    ToggleSwitch *m_decimals = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_saveBackup = nullptr;
    QPushButton *m_restoreBackup = nullptr;
    QPushButton *m_sampleData = nullptr;
};

} // namespace kestrum
