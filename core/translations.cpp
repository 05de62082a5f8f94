// tr and the loading of the per-language phrase tables.
#include "core/translations.h"

#include "core/json/json_reader.h"
#include "core/secure_settings.h"
#include "core/text.h"
#include "core/toolkit_language.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace kestrum {

namespace {

const QString languageKey = QStringLiteral("kx.lang.v1");
const QString englishCode = QStringLiteral("en");
const QString numberPlaceholder = QStringLiteral("{n}");

// The first run of a digit followed by digits, "," and "." (so
// "1,250.50 paid" gives "1,250.50"); {-1, 0} when the text has no digit.
std::pair<qsizetype, qsizetype> findNumber(const QString &text)
{
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    const qsizetype length = text.size();
    for (qsizetype start = 0; start < length; ++start) {
        if (!isDigit(text[start]))
            continue;
        qsizetype end = start + 1;
        while (end < length
               && (isDigit(text[end]) || text[end] == QLatin1Char(',') || text[end] == QLatin1Char('.')))
            ++end;
        return {start, end - start};
    }
    return {-1, 0};
}

// A phrase table asset: every member whose value is a non-empty text.
// Anything unreadable gives an empty table, so the texts show in English.
QHash<QString, QString> readPhraseTable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<Value> document = parseJson(file.readAll());
    if (!document || !document->isMap())
        return {};
    QHash<QString, QString> table;
    for (const auto &[phrase, translation] : document->map()) {
        if (translation.isText() && !translation.text().isEmpty())
            table.insert(phrase, translation.text());
    }
    return table;
}

} // namespace

QString tr(const QString &text, const ValueMap &values)
{
    return Translations::translator()(text, values);
}

QString fillPlaceholders(const QString &text, const ValueMap &values)
{
    // One entry after another on the growing result: a value holding a
    // later entry's placeholder gets filled too.
    QString result = text;
    for (const auto &[name, value] : values)
        result.replace(QLatin1Char('{') + name + QLatin1Char('}'), value.textForm());
    return result;
}

Translations &Translations::instance()
{
    static Translations translations;
    return translations;
}

Translations::Translator &Translations::translator()
{
    static Translator hook = &fillPlaceholders;
    return hook;
}

void Translations::followTables()
{
    translator() = &Translations::translate;
}

QString Translations::translate(const QString &text, const ValueMap &values)
{
    const QHash<QString, QString> &table = instance().m_table;
    const auto found = table.constFind(text);
    if (found == table.cend() && values.isEmpty() && !table.isEmpty()) {
        // "Installment 3" through the entry for "Installment {n}".
        const auto [start, length] = findNumber(text);
        if (length > 0) {
            const auto numbered = table.constFind(QString(text).replace(start, length, numberPlaceholder));
            if (numbered != table.cend())
                return QString(*numbered).replace(numberPlaceholder, text.mid(start, length));
        }
    }
    return fillPlaceholders(found != table.cend() ? *found : text, values);
}

QCoro::Task<> Translations::load(QString code)
{
    Translations &self = instance();
    followTables();
    const QString resolved = Language::byCode(code).code;
    const quint64 generation = ++self.m_loadGeneration;

    QHash<QString, QString> table;
    if (resolved != englishCode) {
        const QString path = self.m_assetFolder + resolved + QStringLiteral(".json");
        table = co_await QtConcurrent::run(&readPhraseTable, path);
        // A later choice made while this table was read wins.
        if (generation != self.m_loadGeneration)
            co_return;
    }

    self.m_table = std::move(table);
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        applyToolkitLanguage(resolved);
    if (self.m_current != resolved) {
        self.m_current = resolved;
        Q_EMIT self.languageChanged(resolved);
    }
}

QCoro::Task<> Translations::init()
{
    Translations &self = instance();
    followTables();
    self.m_menuEnabled = true;

    try {
        const auto &factory = secureSettingsFactory();
        self.m_secure = factory ? factory() : nullptr;
    } catch (...) {
        self.m_secure.reset();
    }

    // The first screen waits for nothing but the phrase table: it starts in
    // the system's language unless the saved choice is there at once, and
    // the saved choice takes over whenever the storage answers.
    auto choice = std::make_shared<SavedChoice>();
    self.m_awaitedChoice = choice;
    if (const std::shared_ptr<SecureSettings> secure = self.m_secure)
        followSavedChoice(secure, choice); // runs on by itself
    const QString code = choice->code ? *choice->code : systemLanguage();
    choice->startUpLoading = true;
    co_await load(code);
}

QCoro::Task<> Translations::followSavedChoice(std::shared_ptr<SecureSettings> secure, std::shared_ptr<SavedChoice> choice)
{
    std::optional<QString> saved;
    try {
        saved = co_await secure->readWhenAnswered(languageKey);
    } catch (...) {
        saved.reset(); // an unreadable storage counts as no choice saved
    }
    if (!saved || saved->isEmpty())
        co_return;
    choice->code = saved;
    Translations &self = instance();
    // Answered before start-up chose: start-up takes it. Answered after the
    // user chose, or after another start-up: the answer is stale.
    if (!choice->startUpLoading || self.m_awaitedChoice != choice)
        co_return;
    self.m_awaitedChoice.reset();
    // A later load than start-up's, so it wins even over a phrase table
    // still being read.
    co_await load(*saved);
}

QCoro::Task<> Translations::setLanguage(QString code)
{
    Translations &self = instance();
    // The user's choice stands over a saved one the storage has yet to give.
    self.m_awaitedChoice.reset();
    co_await load(code);
    if (const std::shared_ptr<SecureSettings> secure = self.m_secure) {
        try {
            co_await secure->writeWhenAnswered(languageKey, self.m_current);
        } catch (...) {
            // The choice then lasts until the program ends; the window says so.
            Q_EMIT self.languageChoiceNotKept();
        }
    }
}

QString Translations::systemLanguage()
{
    try {
        const auto &preferred = preferredLocales();
        const QStringList names = preferred ? preferred() : QStringList();
        for (const QString &name : names) {
            // QLocale maps retired codes to current ones ("in" is Indonesian).
            const QLocale::Language language = QLocale(name).language();
            if (language == QLocale::C || language == QLocale::AnyLanguage)
                continue;
            const QString code = QLocale::languageToCode(language, QLocale::ISO639Part1);
            if (Language::byCode(code).code == code)
                return code;
        }
    } catch (...) {
    }
    return englishCode;
}

std::function<QStringList()> &Translations::preferredLocales()
{
    static std::function<QStringList()> locales = [] { return QLocale::system().uiLanguages(); };
    return locales;
}

std::function<std::shared_ptr<SecureSettings>()> &Translations::secureSettingsFactory()
{
    static std::function<std::shared_ptr<SecureSettings>()> factory = &makeKeychainSettings;
    return factory;
}

QString labelInSentence(const QString &label)
{
    const QString translated = tr(label);
    if (Translations::instance().currentLanguage() == QLatin1String("de"))
        return translated;
    return lowerCased(translated);
}

} // namespace kestrum
