#include "support/corpus.h"

#include <QDir>
#include <QFileInfo>

namespace kestrum {

QString corpusFolder()
{
    // A checkout whose shared folder lies elsewhere names it in the
    // environment.
    const QByteArray configured = qgetenv("KESTRUM_CORPUS_DIR");
    const QString folder = configured.isEmpty() ? QStringLiteral(KESTRUM_SOURCE_DIR "/../shared/corpus")
                                                : QString::fromLocal8Bit(configured);
    return QFileInfo(folder).isDir() ? QDir(folder).absolutePath() : QString();
}

} // namespace kestrum
