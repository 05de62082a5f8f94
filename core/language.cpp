/*
 * Keeps one fixed table of languages, each with its code, its own name for itself and a flag, and
 * finds an entry by code, falling back to the first.
 */
#include "core/language.h"

namespace kestrum {

const std::vector<Language> &Language::all()
{
    // Built on the first call and kept until the program ends, so references into it stay valid.
    // English must stay first, since byCode falls back to the front entry; the flag is true for
    // Arabic and Urdu, which are written right to left.
    static const std::vector<Language> languages = {
        {QStringLiteral("en"), QStringLiteral("English"), false},
        {QStringLiteral("ar"), QStringLiteral("العربية"), true},
        {QStringLiteral("bn"), QStringLiteral("বাংলা"), false},
        {QStringLiteral("de"), QStringLiteral("Deutsch"), false},
        {QStringLiteral("es"), QStringLiteral("Español"), false},
        {QStringLiteral("fr"), QStringLiteral("Français"), false},
        {QStringLiteral("hi"), QStringLiteral("हिन्दी"), false},
        {QStringLiteral("id"), QStringLiteral("Bahasa Indonesia"), false},
        {QStringLiteral("ja"), QStringLiteral("日本語"), false},
        {QStringLiteral("ko"), QStringLiteral("한국어"), false},
        {QStringLiteral("pt"), QStringLiteral("Português"), false},
        {QStringLiteral("ru"), QStringLiteral("Русский"), false},
        {QStringLiteral("sw"), QStringLiteral("Kiswahili"), false},
        {QStringLiteral("tr"), QStringLiteral("Türkçe"), false},
        {QStringLiteral("ur"), QStringLiteral("اردو"), true},
        {QStringLiteral("vi"), QStringLiteral("Tiếng Việt"), false},
        {QStringLiteral("zh"), QStringLiteral("中文"), false},
    };
    return languages;
}

const Language &Language::byCode(const QString &code)
{
    const std::vector<Language> &languages = all();
    for (const Language &language : languages) {
        // The whole code must match, case included: "de" finds Deutsch, while "DE" or "de-AT"
        // falls through to English.
        if (language.code == code)
            return language;
    }
    return languages.front();
}

} // namespace kestrum
