/*
 * Picks the data folder afresh on each call, so asset paths follow a changed environment variable
 * at once.
 */
#include "core/paths.h"

#include <QCoreApplication>

namespace kestrum {

QDir dataDirectory()
{
    const QString fromEnvironment = qEnvironmentVariable("KESTRUM_DATA_DIR");
    if (!fromEnvironment.isEmpty())
        return QDir(fromEnvironment);
    // applicationDirPath needs the application object; before one exists, the folder beside the
    // program is passed over.
    if (QCoreApplication::instance()) {
        const QDir besideProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/data"));
        if (besideProgram.exists())
            return besideProgram;
    }
#ifdef KESTRUM_BUILD_DATA_DIR
    return QDir(QStringLiteral(KESTRUM_BUILD_DATA_DIR));
#else
    return QDir(QStringLiteral("data"));
#endif
}

QString assetPath(const QString &relative)
{
    return dataDirectory().filePath(QStringLiteral("assets/") + relative);
}

} // namespace kestrum
