/*
 * Sets up the process a benchmark runs in, then runs the benchmarks. Qt reads the platform
 * variable while the QApplication is being built, so useOffscreenUnlessAsked has to be called
 * before that.
 */
#include "support/bench_program.h"

#include "core/secure_settings.h"
#include "core/translations.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"

#include <QApplication>
#include <QStyleFactory>

#include <benchmark/benchmark.h>

#include <memory>

namespace kestrum {

void useEnglishWithoutKeychain()
{
    // The factory answers a null pointer, so no settings object is made at all.
    Translations::secureSettingsFactory() = [] { return std::shared_ptr<SecureSettings>(); };
    Translations::preferredLocales() = [] { return QStringList{QStringLiteral("en")}; };
}

void useOffscreenUnlessAsked()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void useProgramLook()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(applicationFont(QStringLiteral("en")));
    lightAppTheme().apply();
}

int runBenchmarks(int argc, char **argv)
{
    // Initialize takes the options it knows out of argv, so whatever is left after the program
    // name counts as unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace kestrum
