// Test access to the process-wide translation state: put it back to its
// start, install a phrase table directly, or read tables from a folder.
#pragma once

#include "core/secure_settings.h"
#include "core/translations.h"

namespace kestrum {

struct TranslationsAccess {
    // The state before start-up: English, no table, no secure settings,
    // the menu hidden, tables read from the bundled resources.
    static void reset()
    {
        Translations &translations = Translations::instance();
        translations.m_current = QStringLiteral("en");
        translations.m_table.clear();
        translations.m_menuEnabled = false;
        translations.m_secure.reset();
        translations.m_awaitedChoice.reset();
        translations.m_assetFolder = QStringLiteral(":/assets/l10n/");
        Translations::translator() = &fillPlaceholders;
    }

    // Installs a table as the current one under the code, with
    // Translations::translate behind tr.
    static void setTable(const QString &code, QHash<QString, QString> table)
    {
        Translations &translations = Translations::instance();
        translations.m_current = code;
        translations.m_table = std::move(table);
        Translations::followTables();
    }

    // Puts a table in place without changing what tr does with it.
    static void placeTable(QHash<QString, QString> table) { Translations::instance().m_table = std::move(table); }

    // Puts every text tr translates between "«" and "»", so that a text
    // shown untranslated, or translated twice, cannot pass for one
    // translated once.
    static void markTranslations()
    {
        Translations::translator() = [](const QString &text, const ValueMap &values) {
            return fillPlaceholders(QStringLiteral("«") + text + QStringLiteral("»"), values);
        };
    }

    // Reads the phrase tables from "<folder>/<code>.json".
    static void setAssetFolder(const QString &folder)
    {
        Translations::instance().m_assetFolder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    }
};

} // namespace kestrum
