// The user interface in 17 languages: tr with "{name}" placeholders and
// loading of the per-language phrase tables (the languages are in
// core/language.h).
#pragma once

#include "core/language.h"
#include "core/value.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrum {

class SecureSettings;

// Translates an English phrase and fills its placeholders.
QString tr(const QString &text, const ValueMap &values = {});
QString fillPlaceholders(const QString &text, const ValueMap &values);
// Marks an English phrase that is kept now and passed through tr where it is
// shown (a form title handed to the screens, a message carried by an error);
// gives the phrase back unchanged. The phrase tool lists what it marks.
inline QString phraseForLater(QString phrase) { return phrase; }

// The process-wide translation state. Its notifier tells listeners when
// the current language code changes.
class Translations : public QObject {
    Q_OBJECT
public:
    static Translations &instance();

    static QString translate(const QString &text, const ValueMap &values);
    // Lets tr look phrases up in the current table (translate); until then,
    // and after a test resets the state, tr only fills placeholders.
    static void followTables();
    static QCoro::Task<> load(QString code);
    static QCoro::Task<> init();
    static QCoro::Task<> setLanguage(QString code);
    static QString systemLanguage();
    // The preferred UI languages of the platform, in order; tests replace it.
    static std::function<QStringList()> &preferredLocales();
    // Makes the secure settings that init keeps; tests replace it.
    static std::function<std::shared_ptr<SecureSettings>()> &secureSettingsFactory();

    QString currentLanguage() const { return m_current; }
    bool languageMenuEnabled() const { return m_menuEnabled; }
    std::shared_ptr<SecureSettings> secureSettings() const { return m_secure; }

Q_SIGNALS:
    void languageChanged(const QString &code);
    // The secure storage turned down or failed the write of a chosen
    // language: the choice lasts until the program ends, and the user is
    // told once, in the language chosen.
    void languageChoiceNotKept();

private:
    // The saved choice that start-up asked the secure storage for. The
    // window never waits for it (a locked keyring answers only once the
    // user unlocks it); the answer takes over when it comes, unless the user
    // has chosen a language meanwhile.
    struct SavedChoice {
        bool startUpLoading = false;
        std::optional<QString> code;
    };
    // The function behind tr; starts as fillPlaceholders. Only the
    // translations (and the test access) set it.
    using Translator = std::function<QString(const QString &, const ValueMap &)>;
    static Translator &translator();
    friend QString tr(const QString &text, const ValueMap &values);

    static QCoro::Task<> followSavedChoice(std::shared_ptr<SecureSettings> secure, std::shared_ptr<SavedChoice> choice);

    QString m_current = QStringLiteral("en");
    bool m_menuEnabled = false;
    std::shared_ptr<SecureSettings> m_secure;
    // The saved choice still awaited; dropped by a choice of the user's.
    std::shared_ptr<SavedChoice> m_awaitedChoice;
    QHash<QString, QString> m_table;
    // Where the phrase tables are read from: the bundled resources, or a
    // folder a test points at.
    QString m_assetFolder = QStringLiteral(":/assets/l10n/");
    // Counts loads, so that a load overtaken by a later one drops its table.
    quint64 m_loadGeneration = 0;
    friend struct TranslationsAccess;
};

inline bool languageMenuEnabled() { return Translations::instance().languageMenuEnabled(); }

// A table's label as a "{what}" placeholder takes it inside a sentence
// ("Search customers", "New account"): translated and lower-cased, except in
// German, where every noun is written with a capital ("Konto bearbeiten").
QString labelInSentence(const QString &label);

} // namespace kestrum
