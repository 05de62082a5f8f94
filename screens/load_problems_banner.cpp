/*
 * Turns the store's list of load problems into translated lines and wraps them in a dismissable
 * banner. The text is built once, when the banner is made, so later changes in the store do not
 * alter a banner already on show. Dismissing clears the matter in the store first and then removes
 * the whole block.
 */
#include "screens/load_problems_banner.h"

#include "core/record_store.h"
#include "core/translations.h"
#include "screens/message_banner.h"

#include <QVBoxLayout>

namespace kestrum {

namespace {

// What opened empty, as the owner knows it: a table by its list's name.
QString labelOf(RecordStore &store, const QString &name)
{
    if (name == RecordDatabase::settingsName)
        return kestrum::tr(QStringLiteral("Settings"));
    if (name == RecordDatabase::countersName)
        return kestrum::tr(QStringLiteral("Record numbers"));
    // A name that matches no table is shown as it is, so the line still says what failed.
    const TableDefinition *table = store.appDefinition().findTable(name);
    return kestrum::tr(table ? table->pluralLabel : name);
}

// A file's path keeps its own left-to-right order inside a sentence of a
// right-to-left language.
QString isolated(const QString &path)
{
    // U+2068 opens an isolate that takes its direction from its own first strong character and
    // U+2069 closes it; the two must stay paired, or the rest of the sentence is drawn into the
    // isolate.
    return QChar(0x2068) + path + QChar(0x2069);
}

} // namespace

QString loadProblemsText(RecordStore &store)
{
    QStringList lines;
    for (const LoadProblem &problem : store.loadProblems()) {
        const QString what = labelOf(store, problem.name);
        // An empty heldFile selects the message about the copy set aside; otherwise the file is
        // still in place and saving is off.
        if (problem.heldFile.isEmpty()) {
            lines << kestrum::tr(QStringLiteral("{what} could not be read and opened empty. "
                                                "The damaged file was kept aside as {copy}."),
                                 {{QStringLiteral("what"), what}, {QStringLiteral("copy"), isolated(problem.keptAsideAs)}});
        } else {
            lines << kestrum::tr(QStringLiteral("{what} could not be read and opened empty. {file} is left untouched, "
                                                "and changes to {what} are not being saved until the program restarts."),
                                 {{QStringLiteral("what"), what}, {QStringLiteral("file"), isolated(problem.heldFile)}});
        }
    }
    return lines.join(u'\n');
}

QWidget *makeLoadProblemsBanner(RecordStore &store, QWidget *parent)
{
    const QString text = loadProblemsText(store);
    if (text.isEmpty())
        return nullptr;
    auto *block = new QWidget(parent);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(16, 12, 16, 4);
    auto *banner = new MessageBanner(text, block);
    banner->setObjectName(QStringLiteral("loadProblemsBanner"));
    banner->addDismissButton();
    layout->addWidget(banner);
    // The block is the connection's context, so the handler goes away with it; the store is
    // captured by reference and must outlive the block.
    QObject::connect(banner, &MessageBanner::dismissed, block, [&store, block] {
        store.dismissLoadProblems();
        block->hide();
        // Deletion waits for the event loop because this runs inside a signal of the banner, which
        // is a child of the block.
        block->deleteLater();
    });
    return block;
}

} // namespace kestrum
