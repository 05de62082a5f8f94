#include "sync/sync_service.h"

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "sync/pull_page_reader.h"
#include "sync/sync_encryption.h"
#include "sync/sync_error.h"
#include "sync/sync_state.h"

#include <QSet>

#include <functional>

namespace kestrum {

namespace {

const QString countersKey = QStringLiteral("_counters/all");

constexpr int pushBatchSize = syncPageItems;

// The pulled documents applied between two turns of the event loop: a few
// milliseconds' work.
constexpr int appliedPerSlice = 512;

// What a push's answer must hold to count as the service's: the accepted
// keys (a pull page's reader checks its items itself).
const QList<ExpectedMember> pushAnswer{{QLatin1StringView("accepted"), Value::Kind::List}};

const QString passwordChangedMessage = QStringLiteral(
    "The sync password was changed on another device. Turn sync on again with the new password.");
const QString endlessPullMessage = QStringLiteral("The sync service does not finish sending changes.");

// A pulled item's blob where the answer holds it (as the JSON reader would
// hold the text: Latin-1 when it is ASCII); the text form of anything else
// that stands there.
QAnyStringView blobText(const PullPageReader::Item &item, QString &form)
{
    if (!item.blobIsText)
        return item.blobForm;
    const std::string_view blob = item.blobUtf8;
    // All the bytes looked at without stopping early, which the compiler
    // turns into a few wide operations.
    quint8 highBits = 0;
    for (const char c : blob)
        highBits |= quint8(c);
    if (highBits < 0x80)
        return QLatin1StringView(blob.data(), qsizetype(blob.size()));
    form = textFromUtf8(blob.data(), qsizetype(blob.size()));
    return form;
}

// Whether a pull page's cursor is past the one it was asked for: further
// on when both are whole numbers, else at least another one.
bool cursorMovesOn(const Value &since, const Value &next)
{
    bool sinceWhole = false;
    bool nextWhole = false;
    const qint64 from = wholeNumber(since, &sinceWhole);
    const qint64 to = wholeNumber(next, &nextWhole);
    if (sinceWhole && nextWhole)
        return to > from;
    return !next.isNone() && !(next == since);
}

} // namespace

// The working values of one run.
struct SyncService::Run {
    StoreSyncAdapter &adapter;
    quint64 generation;
    ValueMap identity;
    SyncSnapshot snapshot;
    // The documents changed since they were last in step, each with its
    // document in the snapshot (none for a deletion): the snapshot stays as
    // it is for the whole run, so the push never looks one up again.
    OrderedKeysOf<const SyncDocument *> changed;
    OrderedKeys adopt;
    bool firstJoin = true;
    int count = 0;
    // Keys applied by this run: a later page may bring the same document
    // again, and it is not a local edit then.
    QSet<QString> applied;
};

void SyncService::checkCurrent(quint64 generation) const
{
    if (generation != m_generation)
        throw SyncRunAbandoned();
}

QCoro::Task<int> SyncService::run(StoreSyncAdapter &adapter)
{
    co_await loadState();
    if (!isOn())
        co_return 0;
    Run run{adapter, m_generation, {}, {}, {}, {}, true, 0, {}};
    run.identity = co_await identityFields();
    checkCurrent(run.generation);
    if (!m_state.contains(shadowMember))
        m_state.set(shadowMember, Value());

    std::optional<SyncError> failure;
    try {
        run.snapshot = co_await adapter.snapshot();
        checkCurrent(run.generation);
        // With few digests kept (the first run after a setup), nearly
        // every document is changed: room for them at once.
        if (m_shadow.size() < run.snapshot.size() / 2)
            run.changed.reserve(run.snapshot.size());
        int step = 0;
        for (const auto &part : run.snapshot.parts()) {
            for (const SyncDocument &document : part->documents) {
                const QByteArray *digest = m_shadow.find(document.key);
                if (digest && *digest == document.digest)
                    ; // in step
                else if (m_pulledOnDisk.value(document.key).contains(document.digest))
                    m_shadow.set(document.key, document.digest); // applied before the process ended
                else
                    run.changed.set(document.key, &document);
                if (++step % sliceSize == 0) {
                    co_await yieldToEventLoop();
                    checkCurrent(run.generation);
                }
            }
        }
        QStringList deleted;
        QStringList deletedFromShared;
        m_shadow.forEach([this, &run, &deleted, &deletedFromShared](const QString &key, const QByteArray &) {
            if (run.snapshot.find(key))
                return;
            if (m_pulledOnDisk.value(key).contains(QByteArray()))
                deletedFromShared.append(key); // a pulled deletion that reached the files
            else
                deleted.append(key);
        });
        for (const QString &key : deletedFromShared)
            m_shadow.remove(key);
        for (const QString &key : deleted)
            run.changed.set(key);
        // The files have been compared with what runs applied to them: the
        // shadow now says which of those versions they hold.
        m_pulledOnDisk.clear();
        const Value adopt = m_state.value(adoptMember);
        if (adopt.isList()) {
            for (const Value &key : adopt.list())
                run.adopt.set(key.textForm());
        }
        const Value *joined = m_state.find(joinedMember);
        run.firstJoin = !(joined && joined->isBool() && joined->toBool());

        co_await pull(run);
        co_await push(run);

        ValueList adoptList;
        run.adopt.forEach([&adoptList](const QString &key, const QByteArray &) { adoptList.push_back(Value(key)); });
        m_state.set(shadowMember, Value());
        m_state.set(adoptMember, Value(std::move(adoptList)));
        m_state.set(joinedMember, Value(true));
        m_state.set(lastMember, Value(qint64(QDateTime::currentMSecsSinceEpoch())));
        m_state.remove(errorMember);
        checkCurrent(run.generation);
        co_await saveStateWithApplied(adapter, run.count);
        freeOnWorker(std::move(run.applied), std::move(run.changed));
        co_return run.count;
    } catch (const SyncError &error) {
        failure = error;
    }

    checkCurrent(run.generation);
    m_state.set(errorMember, Value(failure->message()));
    co_await saveStateWithApplied(adapter, run.count);
    throw *failure;
}

// One pull page as its items are applied: its reader, the cipher set up
// for it and the buffers its items reuse.
struct SyncService::PullPage {
    explicit PullPage(PullPageReader &pageReader) : reader(pageReader) {}

    PullPageReader &reader;
    std::optional<BlobOpener> opener;
    QByteArray plaintext;
    QByteArray content;
    QString key;
    QString blobForm;
    JsonReader json; // for the page's contents and odd plaintexts
};

QCoro::Task<> SyncService::pull(Run &run)
{
    // The pages are read straight from the answers' bytes: a joining
    // device reads tens of thousands of items, and a tree of values of
    // each page (and of each plaintext) cost more than applying them.
    PullPageReader page;
    for (int pageNumber = 1;; ++pageNumber) {
        ValueMap body = run.identity;
        const Value *cursor = m_state.find(cursorMember);
        const Value since = cursor && !cursor->isNone() ? *cursor : Value(qint64(0));
        body.set(QStringLiteral("since"), since);
        co_await m_api.postJsonReading(QStringLiteral("pull"), writeJson(Value(std::move(body))),
                                       [&page](QByteArray answer) { return page.read(std::move(answer)); });
        checkCurrent(run.generation);

        const std::optional<Value> &verifier = page.verifier();
        const Value *ours = m_state.find(verifierMember);
        if (verifier && !verifier->isNone() && ours && !ours->isNone() && !(*verifier == *ours)) {
            co_await resetLocal();
            run.generation = m_generation; // the reset is this run's own
            throw SyncError(passwordChangedMessage);
        }

        co_await makeRoomForPulled(run, qsizetype(page.items().size()));
        // One cipher set up for the page: the key stays while the page is
        // applied, since a setup or a reset in one of its pauses stops the
        // run there.
        PullPage scratch(page);
        if (m_aesKey)
            scratch.opener.emplace(*m_aesKey);
        int sincePause = 0;
        for (std::size_t index = 0; index < page.items().size(); ++index) {
            // A service may send thousands of documents a page: the window
            // goes on with its events every stretch of them. An edit made
            // meanwhile wins as one made while the run waited.
            if (++sincePause > appliedPerSlice) {
                sincePause = 1;
                co_await yieldToEventLoop();
                checkCurrent(run.generation);
            }
            applyPulledItem(run, scratch, index);
        }

        const std::optional<Value> &seq = page.seq();
        if (seq && !seq->isNone())
            m_state.set(cursorMember, *seq);
        if (!(page.more() && page.more()->toBool()))
            co_return;
        // A page that promises more without moving the cursor on would be
        // asked for again and again; and however the cursor moves, one run
        // reads a bounded number of pages. What the pages brought stays
        // applied and counted, so the next run goes on from there.
        if (!seq || !cursorMovesOn(since, *seq) || pageNumber >= m_maxPullPages)
            throw SyncError(endlessPullMessage);
    }
}

void SyncService::applyPulledItem(Run &run, PullPage &page, const std::size_t index)
{
    const PullPageReader::Item &item = page.reader.items()[index];
    if (!item.isObject)
        throw std::runtime_error("a pulled item is not an object");
    if (!page.opener || !openBlob(*page.opener, blobText(item, page.blobForm), page.plaintext))
        return;
    // The plaintext as this program writes it is read for its two texts
    // alone; anything else is built as values and read the same way as ever.
    bool jsonIsNull = false;
    std::optional<Value> decoded;
    if (!page.reader.readDocumentPlaintext(page.plaintext, page.key, page.content, jsonIsNull)) {
        decoded = page.json.parse(page.plaintext);
        if (!decoded || !decoded->isMap())
            throw std::runtime_error("a pulled document is not a JSON object");
        page.key = decoded->map().value(QStringLiteral("key")).textForm();
    }

    const QString &key = page.key;
    if (run.changed.contains(key) && !run.adopt.contains(key) && !run.firstJoin) {
        // The local change wins and is pushed below; over a deletion
        // that may leave the records that went with it missing.
        if (item.deleted)
            run.adapter.keptOverPulledDeletion(key);
        return;
    }
    // An edit made here while the run waited wins the same way:
    // the document is left alone, so the next run finds it
    // changed and pushes it. Counters merge upwards and never
    // lose a local number, so they are always taken.
    if (key != countersKey && !run.applied.contains(key)) {
        const SyncDocument *taken = run.snapshot.find(key);
        const std::optional<QByteArray> now = run.adapter.currentContent(key);
        const bool same = taken ? (now && *now == taken->content) : !now.has_value();
        if (!same) {
            if (item.deleted)
                run.adapter.keptOverPulledDeletion(key);
            return;
        }
    }

    run.changed.remove(key);
    run.adopt.remove(key);
    // The content as UTF-8 once: the store reads it and its
    // digest is taken from the same bytes.
    const bool deleted = item.deleted;
    if (!deleted && decoded)
        page.content = utf8Of(decoded->map().value(QStringLiteral("json")));
    else if (!deleted && jsonIsNull)
        page.content = utf8Of(Value());
    const bool known = run.adapter.applyRemoteUtf8(key, deleted ? nullptr : &page.content, page.json);
    // A document this program does not know gets no shadow entry:
    // with one, the next run would push its deletion and take it
    // from the devices that do know it.
    if (known) {
        const QByteArray digest = deleted ? QByteArray() : documentDigest(page.content);
        noteApplied(key, digest);
        if (!deleted)
            m_shadow.set(key, digest);
        else
            m_shadow.remove(key);
    }
    run.applied.insert(key);
    ++run.count;
}

QCoro::Task<> SyncService::makeRoomForPulled(Run &run, qsizetype incoming)
{
    // Growing one of these rehashes every key it holds. They grow by one
    // entry per document applied, so they would all reach their limits at
    // the same document, and a large shop's window would wait for all of
    // them at once: each grows here instead, with the events served in
    // between.
    const auto grow = [incoming](auto &keys) {
        const qsizetype needed = qsizetype(keys.size()) + incoming;
        if (needed <= qsizetype(keys.capacity()))
            return false;
        keys.reserve(2 * needed);
        return true;
    };
    const std::function<bool()> growers[] = {[&] { return grow(m_shadow); }, [&] { return grow(m_unwritten); },
                                             [&] { return grow(run.applied); }};
    for (const std::function<bool()> &growOne : growers) {
        if (growOne()) {
            co_await yieldToEventLoop();
            checkCurrent(run.generation);
        }
    }
}

QCoro::Task<> SyncService::push(Run &run)
{
    if (run.changed.isEmpty())
        co_return;
    std::vector<std::pair<QString, const SyncDocument *>> changed;
    changed.reserve(size_t(run.changed.size()));
    run.changed.forEach(
        [&changed](const QString &key, const SyncDocument *document) { changed.emplace_back(key, document); });
    const qsizetype total = qsizetype(changed.size());
    // A push body is the identity's members followed by "items": the same
    // text as the whole map written at once, assembled here item by item
    // straight from the documents' bytes.
    QByteArray head = writeJson(Value(run.identity));
    head.chop(1);
    if (!run.identity.isEmpty())
        head.append(',');
    head.append("\"items\":[");
    QByteArray plaintext;
    std::vector<QByteArray> itemKeys;
    if (!m_aesKey)
        throw std::logic_error("sync has no encryption key");
    if (!m_hmacKey)
        throw std::logic_error("sync has no item key");
    // Set up once for the whole push: the keys change only through a setup
    // or a reset, and after either the run stops at its next step.
    // Nonces are drawn for a few thousand documents at a time: each draw
    // costs the random generator's set-up again.
    BlobSealer sealer(*m_aesKey, *m_hmacKey, int(std::min<qsizetype>(total, 4096)));
    // A large push (the first one of a shop) brings most of its documents
    // into the shadow: room for them at once instead of growing step by
    // step.
    if (total > sliceSize)
        m_shadow.reserve(int(m_shadow.entries().size() + changed.size()));
    for (qsizetype start = 0; start < total; start += pushBatchSize) {
        const qsizetype end = std::min(total, start + pushBatchSize);

        itemKeys.clear();
        qsizetype expected = head.size() + 2;
        for (qsizetype i = start; i < end; ++i) {
            const auto &[key, document] = changed[size_t(i)];
            const qsizetype sealed = 40 + 3 * key.size() + (document ? document->content.size() * 11 / 10 : 4);
            expected += 4 * (sealed + 2) / 3 + 128;
        }
        QByteArray body;
        body.reserve(expected);
        body.append(head);
        for (qsizetype i = start; i < end; ++i) {
            const auto &[key, document] = changed[size_t(i)];
            if (i > start)
                body.append(',');
            itemKeys.push_back(
                appendWireItem(body, sealer, key, nextRevision(), document ? &document->content : nullptr, plaintext));
        }
        body.append("]}");
        const ValueMap response = co_await m_api.postJson(QStringLiteral("push"), std::move(body), pushAnswer);
        checkCurrent(run.generation);

        QSet<QByteArray> accepted;
        const Value acceptedList = response.value(QStringLiteral("accepted"));
        if (acceptedList.isList()) {
            accepted.reserve(acceptedList.list().size());
            for (const Value &k : acceptedList.list())
                accepted.insert(utf8Of(k));
        }
        for (qsizetype i = start; i < end; ++i) {
            const auto &[key, document] = changed[size_t(i)];
            if (!accepted.contains(itemKeys[size_t(i - start)])) {
                // Refused: the shared copy's version is taken at the next
                // pull, which starts from the beginning to meet it again.
                run.adopt.set(key);
                m_state.set(cursorMember, Value(qint64(0)));
                continue;
            }
            if (document)
                m_shadow.set(key, document->digest);
            else
                m_shadow.remove(key);
        }

        bool whole = false;
        const qint64 seq = wholeNumber(response.value(QStringLiteral("seq")), &whole);
        const qint64 batch = end - start;
        const qint64 cursor = wholeNumber(m_state.value(cursorMember));
        if (whole && accepted.size() == batch && cursor == seq - batch)
            m_state.set(cursorMember, Value(seq));
    }
}

qint64 SyncService::nextRevision()
{
    m_lastRevision = std::max(m_clock(), m_lastRevision + 1);
    return m_lastRevision;
}

} // namespace kestrum
