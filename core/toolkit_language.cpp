// Qt's side of a language change.
#include "core/toolkit_language.h"

#include "core/language.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace kestrum {

namespace {

// The translator of Qt's own texts now installed; owned by the application
// object so it goes with it.
QPointer<QTranslator> &installedToolkitTranslator()
{
    static QPointer<QTranslator> translator;
    return translator;
}

void replaceToolkitTranslator(const QLocale &locale)
{
    auto *application = QCoreApplication::instance();
    if (!application)
        return;
    QPointer<QTranslator> &current = installedToolkitTranslator();
    if (current) {
        QCoreApplication::removeTranslator(current);
        delete current.data();
    }
    // Loading by locale finds the regional files Qt ships for some
    // languages (qtbase_pt_BR, qtbase_zh_CN) as well as plain ones.
    auto *translator = new QTranslator(application);
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        current = translator;
    } else {
        delete translator;
    }
}

} // namespace

void applyToolkitLanguage(const QString &code)
{
    const Language &language = Language::byCode(code);
    const QLocale locale(language.code);
    QLocale::setDefault(locale);
    replaceToolkitTranslator(locale);
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(language.rtl ? Qt::RightToLeft : Qt::LeftToRight);
}

} // namespace kestrum
