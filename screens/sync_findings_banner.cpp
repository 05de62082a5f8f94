/*
 * Turns the findings of a sync run into sentences and shows them in a banner or as a single line.
 * The banner's text is built finding by finding, each through a Sentence that puts the record
 * names in last, as links or as plain text. A link carries the table key and record id, which the
 * banner's click handler splits again to open the record. The line for a record's page takes the
 * plain form and first checks that the finding still holds.
 */
#include "screens/sync_findings_banner.h"

#include "core/isolated_text.h"
#include "core/record_store.h"
#include "core/sync_findings.h"
#include "core/translations.h"
#include "screens/message_banner.h"
#include "screens/record_tile.h"

#include <QVBoxLayout>

namespace kestrum {

namespace {

// Written into the links by Sentence::make and cut off again by the banner's click handler, so
// both must use this same prefix.
const QString linkScheme = QStringLiteral("record:");

// A sentence whose record names are filled in last: the translated phrase
// is made with a marker in place of each, so that a name is never read as a
// placeholder or as markup, then each marker becomes the name (isolated, so
// that a name in another script keeps its place in the line) or a link to
// the record.
class Sentence {
public:
    Sentence(RecordStore &store, bool links) : m_store(store), m_links(links) {}

    // A marker for the record's name, given as the name shown.
    QString name(const QString &table, const QString &id, const QString &shown)
    {
        // The index stands between two private-use characters, which ordinary text does not
        // contain. The closing one keeps marker 1 from matching the start of marker 10.
        const QString marker = QChar(0xE000) + QString::number(m_names.size()) + QChar(0xE001);
        m_names.push_back({marker, table, id, shown});
        return marker;
    }
    QString title(const QString &table, const QString &id)
    {
        return name(table, id, m_store.recordTitle(m_store.database().get(table, id)));
    }

    // The names must have been registered before this call, for only their markers are replaced.
    // Escaping comes after translation, so the filled-in values are covered too, and before the
    // replacement, which would otherwise have its own link tags escaped. The markers pass through
    // escaping unchanged.
    QString make(const QString &phrase, const ValueMap &values) const
    {
        // The phrase is marked where it is written (phraseForLater).
        QString text = kestrum::tr(phrase, values);
        if (m_links)
            text = text.toHtmlEscaped();
        for (const Name &name : m_names) {
            const QString shown = isolated(name.shown);
            // Only a record that is in the store now gets a link; another keeps its bare name. The
            // four texts go into one arg call, so a "%1" inside a name is not filled in by a later
            // one.
            text.replace(name.marker, m_links && m_store.database().table(name.table).contains(name.id)
                                          ? QStringLiteral("<a href=\"%1%2/%3\">%4</a>")
                                                .arg(linkScheme, name.table.toHtmlEscaped(),
                                                     name.id.toHtmlEscaped(), shown.toHtmlEscaped())
                                          : (m_links ? shown.toHtmlEscaped() : shown));
        }
        return text;
    }

private:
    struct Name {
        QString marker;
        QString table;
        QString id;
        QString shown;
    };
    RecordStore &m_store;
    bool m_links;
    std::vector<Name> m_names;
};

// A record among others that share its number, told apart from them by
// two more of its texts: those its list shows first, then its other
// fields'.
QString distinctTitle(RecordStore &store, const TableDefinition &table, const Record &record)
{
    // Two passes over the fields, listed ones first, until there are three pieces: title "7" with
    // the texts "Blue van" and "Berlin" gives "7 · Blue van · Berlin". Empty texts do not count
    // towards the two.
    QStringList pieces{store.recordTitle(&record)};
    const QString titleKey = table.titleKey();
    for (const bool listed : {true, false}) {
        for (const FieldDefinition &field : table.fields) {
            if (pieces.size() > 2)
                break;
            if (field.showInList != listed || field.key == titleKey || field.type == FieldType::multiline)
                continue;
            const QString text = store.fieldText(record, field);
            if (!text.isEmpty())
                pieces << text;
        }
    }
    return joinedIsolated(pieces, QStringLiteral(" · "));
}

} // namespace

QString syncFindingText(RecordStore &store, const SyncFinding &finding, bool links)
{
    const AppDefinition &definition = store.appDefinition();
    const TableDefinition *table = definition.findTable(finding.table);
    // A table the definition does not know gives an empty text, which syncFindingsText drops from
    // its lines.
    if (!table)
        return QString();
    Sentence sentence(store, links);
    const QString id = finding.recordIds.value(0);
    const QString what = kestrum::tr(table->singularLabel);

    switch (finding.kind) {
    case SyncFinding::Kind::sharedNumber: {
        QStringList names;
        for (const QString &holder : finding.recordIds) {
            if (const RecordPtr record = store.database().get(finding.table, holder))
                names << sentence.name(finding.table, holder, distinctTitle(store, *table, *record));
        }
        // The joined names are still markers at this point; make turns each into its name or link
        // after the translation.
        return sentence.make(phraseForLater(QStringLiteral("{number} is used by {n} {what}: {records}.")),
                             {{QStringLiteral("number"), isolated(finding.number)},
                              {QStringLiteral("n"), Value(qint64(finding.recordIds.size()))},
                              {QStringLiteral("what"), labelInSentence(table->pluralLabel)},
                              {QStringLiteral("records"), names.join(QStringLiteral(", "))}});
    }
    case SyncFinding::Kind::missingReference: {
        const TableDefinition *target = definition.findTable(finding.otherTable);
        // When the definition lacks the target table, its key stands in for the label.
        const ValueMap values{{QStringLiteral("what"), what},
                              {QStringLiteral("title"), sentence.title(finding.table, id)},
                              {QStringLiteral("target"),
                               labelInSentence(target ? target->singularLabel : finding.otherTable)}};
        if (finding.deletedElsewhere)
            return sentence.make(phraseForLater(QStringLiteral("{what} {title} refers to a {target} that was deleted on another "
                                                "device.")),
                                 values);
        return sentence.make(phraseForLater(QStringLiteral("{what} {title} refers to a {target} that does not exist.")), values);
    }
    case SyncFinding::Kind::keptOverDeletion: {
        ValueMap values{{QStringLiteral("what"), what}, {QStringLiteral("title"), sentence.title(finding.table, id)}};
        const TableDefinition *others = definition.findTable(finding.otherTable);
        // Three phrasings: without related records or their table, the short one; for a single id,
        // the singular label and no number; for two or more, the count and the plural label.
        if (!others || finding.otherIds.isEmpty())
            return sentence.make(phraseForLater(QStringLiteral("{what} {title} was deleted on another device and changed on this "
                                                "one; it was kept.")),
                                 values);
        if (finding.otherIds.size() == 1) {
            values.set(QStringLiteral("other"), labelInSentence(others->singularLabel));
            return sentence.make(phraseForLater(QStringLiteral("{what} {title} was deleted on another device and changed on this "
                                                "one; it was kept, but a {other} that referred to it was deleted "
                                                "there.")),
                                 values);
        }
        values.set(QStringLiteral("n"), Value(qint64(finding.otherIds.size())));
        values.set(QStringLiteral("others"), labelInSentence(others->pluralLabel));
        return sentence.make(phraseForLater(QStringLiteral("{what} {title} was deleted on another device and changed on this one; "
                                            "it was kept, but its {n} {others} were deleted there.")),
                             values);
    }
    }
    return QString();
}

QString syncFindingsText(RecordStore &store, bool links)
{
    if (store.syncFindingsDismissed())
        return QString();
    const std::vector<SyncFinding> &findings = store.syncFindings();
    QStringList lines;
    for (size_t i = 0; i < findings.size() && i < size_t(syncFindingsShown); ++i)
        lines << syncFindingText(store, findings[i], links);
    // With five findings, three are named and the last line counts the other two.
    if (findings.size() > size_t(syncFindingsShown)) {
        lines << kestrum::tr(QStringLiteral("And {n} more."),
                             {{QStringLiteral("n"), Value(qint64(findings.size() - size_t(syncFindingsShown)))}});
    }
    // Done after the count, which goes by the findings and not by the lines that remain.
    lines.removeAll(QString());
    return lines.join(links ? QStringLiteral("<br>") : QStringLiteral("\n"));
}

// The block belongs to the parent and the banner to the block. The handlers keep a reference to
// the store, so the store must outlive the block.
QWidget *makeSyncFindingsBanner(RecordStore &store, QWidget *parent)
{
    const QString text = syncFindingsText(store, true);
    if (text.isEmpty())
        return nullptr;
    auto *block = new QWidget(parent);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(16, 12, 16, 4);
    auto *banner = new MessageBanner(QString(), block);
    banner->setObjectName(QStringLiteral("syncFindingsBanner"));
    banner->setLinkedText(text);
    banner->addDismissButton();
    layout->addWidget(banner);
    QObject::connect(banner, &MessageBanner::linkActivated, block, [&store, banner](const QString &link) {
        if (!link.startsWith(linkScheme))
            return;
        const QString key = link.mid(linkScheme.size());
        // Split at the first slash: "orders/a/b" is table "orders" with id "a/b", so a table key
        // must not contain one. A link without a slash or with an empty table key is ignored.
        const qsizetype slash = key.indexOf(u'/');
        if (slash <= 0)
            return;
        // Looked up again at the click, because the record may have gone since the banner was
        // built.
        if (const RecordPtr record = store.database().get(key.left(slash), key.mid(slash + 1)))
            RecordTile::openDetail(banner, store, *record);
    });
    QObject::connect(banner, &MessageBanner::dismissed, block, [&store, block] {
        store.dismissSyncFindings();
        block->hide();
        // The signal comes from a child of the block, so deletion waits for the event loop; hiding
        // takes the block off the screen at once.
        block->deleteLater();
    });
    return block;
}

QString syncFindingLine(RecordStore &store, const QString &tableKey, const QString &recordId)
{
    for (const SyncFinding &finding : store.syncFindings()) {
        if (!finding.concerns(tableKey, recordId))
            continue;
        // The stored finding may be out of date, so it is evaluated against the present records.
        // The result must still concern this record, or the search goes on to the next finding.
        // The first match is shown, and the dismissed flag is not consulted here.
        if (const std::optional<SyncFinding> current =
                currentFinding(store.appDefinition(), store.database(), finding)) {
            if (current->concerns(tableKey, recordId))
                return syncFindingText(store, *current, false);
        }
    }
    return QString();
}

} // namespace kestrum
