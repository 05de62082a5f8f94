#include "sync/sync_state.h"

#include "core/file_store.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/secure_settings.h"
#include "sync/sync_encryption.h"
#include "sync/sync_error.h"
#include "sync/sync_service.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>

#include <cmath>
#include <stdexcept>

namespace kestrum {

const QString stateDocument = QStringLiteral("sync-state.json");
const QString onMember = QStringLiteral("on");
const QString verifierMember = QStringLiteral("v");
const QString cursorMember = QStringLiteral("cursor");
const QString shadowMember = QStringLiteral("shadow");
const QString adoptMember = QStringLiteral("adopt");
const QString joinedMember = QStringLiteral("joined");
const QString lastMember = QStringLiteral("last");
const QString errorMember = QStringLiteral("error");
const QString pulledMember = QStringLiteral("pulled");

qint64 wholeNumber(const Value &value, bool *ok)
{
    if (value.isInteger()) {
        if (ok)
            *ok = true;
        return value.toInteger();
    }
    if (value.isDouble() && std::trunc(value.toDouble()) == value.toDouble()
        && std::abs(value.toDouble()) < 9.0e15) {
        if (ok)
            *ok = true;
        return qint64(value.toDouble());
    }
    if (ok)
        *ok = false;
    return 0;
}

QCoro::Task<> yieldToEventLoop()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

void SyncService::replaceState(ValueMap state)
{
    m_unwritten.clear();
    m_unwrittenOrder.clear();
    m_writtenCursor = Value();
    m_pulledOnDisk.clear();
    if (const Value *pulled = state.find(pulledMember); pulled && pulled->isMap()) {
        for (const auto &[key, digests] : pulled->map()) {
            QList<QByteArray> &versions = m_pulledOnDisk[key];
            for (const Value &digest : digests.isList() ? digests.list() : ValueList())
                versions.append(digest.isText() ? digest.text().toLatin1() : QByteArray());
        }
    }
    state.remove(pulledMember);
    m_shadow.clear();
    if (Value *shadow = state.find(shadowMember)) {
        if (shadow->isMap()) {
            m_shadow.reserve(shadow->map().size());
            for (const auto &[key, digest] : shadow->map())
                m_shadow.set(key, digest.textForm().toLatin1());
        } else {
            state.remove(shadowMember);
        }
    }
    if (Value *shadow = state.find(shadowMember))
        *shadow = Value(); // the entries live in m_shadow
    m_state = std::move(state);
}

QCoro::Task<> SyncService::loadState()
{
    if (m_stateLoaded)
        co_return;
    m_stateLoaded = true;
    const std::optional<QByteArray> text = co_await m_fileStore.readText(stateDocument);
    std::optional<Value> decoded = parseJson(text && !text->isEmpty() ? *text : QByteArrayLiteral("{}"));
    ValueMap state = decoded && decoded->isMap() ? decoded->map() : ValueMap();
    const Value k = state.value(QStringLiteral("k"));
    const Value m = state.value(QStringLiteral("m"));
    replaceState(std::move(state));

    if (k.isText() && m.isText()) {
        // Keys from an older state document move to the secure storage and
        // leave the document at its next save.
        m_state.remove(QStringLiteral("k"));
        m_state.remove(QStringLiteral("m"));
        const auto aes = strictBase64(k.text());
        const auto hmac = strictBase64(m.text());
        if (aes && hmac && aes->size() == syncKeyBytes && hmac->size() == syncKeyBytes) {
            m_aesKey = *aes;
            m_hmacKey = *hmac;
            try {
                co_await storeKeys(*aes, *hmac, m_state.value(verifierMember).textForm());
            } catch (const std::exception &error) {
                qWarning("Could not keep the sync keys in the secure storage: %s", error.what());
            }
        }
        co_return;
    }

    // The keys count only together with the verifier they were made for, so
    // a setup cut short between its two writes never pairs a state with
    // keys that are not its own.
    if (!m_secure)
        co_return;
    std::optional<QString> stored;
    try {
        stored = co_await m_secure->read(syncKeysStorageKey);
    } catch (const std::exception &) {
        stored.reset();
    }
    if (!stored)
        co_return;
    const std::optional<Value> keys = parseJson(stored->toUtf8());
    if (!keys || !keys->isMap())
        co_return;
    const auto aes = strictBase64(keys->map().value(QStringLiteral("k")).textForm());
    const auto hmac = strictBase64(keys->map().value(QStringLiteral("m")).textForm());
    if (!aes || !hmac || aes->size() != syncKeyBytes || hmac->size() != syncKeyBytes)
        co_return;
    if (keys->map().value(verifierMember).textForm() != m_state.value(verifierMember).textForm())
        co_return;
    m_aesKey = *aes;
    m_hmacKey = *hmac;
}

QCoro::Task<> SyncService::saveState()
{
    QByteArray text = co_await stateText(StateForm::asWritten);
    co_await m_fileStore.writeText(stateDocument, std::move(text));
}

QCoro::Task<> SyncService::saveStateWithApplied(StoreSyncAdapter &adapter, int applied)
{
    if (applied == 0) {
        co_await saveState();
        co_return;
    }
    // The documents applied from the shared copy and the state that counts
    // them as in step land as one change. Documents without their digests
    // would count as edits made here at the next run, win over newer edits
    // of other devices and be pushed over them; digests without their
    // documents would count the old ones as in step and never pull the new.
    // The state is written as it is once the documents are ready.
    co_await adapter.writeApplied([this]() -> QCoro::Task<std::vector<DocumentText>> {
        QByteArray text = co_await stateText(StateForm::withApplied);
        std::vector<DocumentText> state;
        state.push_back({stateDocument, std::move(text)});
        co_return state;
    });
    freeOnWorker(std::exchange(m_unwritten, {}), std::exchange(m_unwrittenOrder, {}));
}

bool SyncService::stateBelongsWithDocuments() const
{
    return !m_unwritten.isEmpty();
}

QCoro::Task<std::vector<DocumentText>> SyncService::stateDocuments()
{
    std::vector<DocumentText> state;
    for (;;) {
        try {
            QByteArray text = co_await stateText(StateForm::asWritten);
            state.push_back({stateDocument, std::move(text)});
            co_return state;
        } catch (const SyncRunAbandoned &) {
            // A setup or reset meanwhile wrote a state of its own.
        }
        if (m_unwritten.isEmpty())
            co_return state;
    }
}

void SyncService::noteApplied(const QString &key, const QByteArray &digest)
{
    if (m_unwritten.isEmpty())
        m_writtenCursor = m_state.value(cursorMember);
    // Found or added in one look-up: a joining device notes every document
    // of the shop here.
    const qsizetype noted = m_unwritten.size();
    Unwritten &unwritten = m_unwritten[key];
    if (m_unwritten.size() != noted) {
        if (const QByteArray *before = m_shadow.find(key))
            unwritten.before = *before;
        m_unwrittenOrder.append(key);
    }
    unwritten.applied.append(digest);
}

QCoro::Task<QByteArray> SyncService::stateText(StateForm form)
{
    // The digests are written here straight from the shadow, a large shop's
    // in slices: copying them for a worker held the window longer than
    // writing them does. A setup or a reset during a pause makes this state
    // stale, and the run saving it stops without writing it.
    const quint64 generation = m_generation;
    ValueMap state = m_state;
    // Documents applied but maybe not in their files yet: the state holds
    // what the files held before (the cursor from before them, their old
    // digests) and, under "pulled", the digests applied since. Whichever
    // version a file holds then counts as in step, and the pull from that
    // cursor brings the newer ones again.
    const bool unwritten = form == StateForm::asWritten && !m_unwritten.isEmpty();
    if (unwritten && state.contains(cursorMember)) {
        bool whole = false, wholeNow = false;
        const qint64 before = wholeNumber(m_writtenCursor, &whole);
        const qint64 now = wholeNumber(state.value(cursorMember), &wholeNow);
        if (!(whole && wholeNow && now < before)) // a refusal since moved it back to the start
            state.set(cursorMember, m_writtenCursor);
    }
    QByteArray text;
    text.reserve(64 + qsizetype(m_shadow.entries().size()) * 96);
    text.append('{');
    bool first = true;
    for (const auto &[name, value] : state) {
        if (!first)
            text.append(',');
        first = false;
        appendJson(text, Value(name));
        text.append(':');
        if (name != shadowMember) {
            appendJson(text, value);
            continue;
        }
        text.append('{');
        bool firstEntry = true;
        for (size_t i = 0; i < m_shadow.entries().size(); ++i) {
            const std::pair<QString, QByteArray> &entry = m_shadow.entries()[i];
            const QByteArray *digest = entry.first.isNull() ? nullptr : &entry.second;
            if (digest && unwritten) {
                if (const auto found = m_unwritten.constFind(entry.first); found != m_unwritten.cend())
                    digest = found->before ? &*found->before : nullptr;
            }
            if (digest) {
                if (!firstEntry)
                    text.append(',');
                firstEntry = false;
                appendJson(text, Value(entry.first));
                text.append(':');
                text.append('"');
                text.append(*digest);
                text.append('"');
            }
            if ((i + 1) % (4 * sliceSize) == 0) {
                co_await yieldToEventLoop();
                if (m_generation != generation)
                    throw SyncRunAbandoned();
            }
        }
        if (unwritten) {
            // Documents whose deletion was applied have left the shadow.
            for (const QString &key : std::as_const(m_unwrittenOrder)) {
                const Unwritten &entry = m_unwritten[key];
                if (!entry.before || m_shadow.find(key))
                    continue;
                if (!firstEntry)
                    text.append(',');
                firstEntry = false;
                appendJson(text, Value(key));
                text.append(":\"").append(*entry.before).append('"');
            }
        }
        text.append('}');
    }
    // The versions applied, with those read at start that no run has
    // looked at yet.
    QHash<QString, QList<QByteArray>> pulled = m_pulledOnDisk;
    QStringList pulledOrder = m_pulledOnDisk.keys();
    pulledOrder.sort();
    if (unwritten) {
        for (const QString &key : std::as_const(m_unwrittenOrder)) {
            if (!pulled.contains(key))
                pulledOrder.append(key);
            pulled[key] += m_unwritten[key].applied;
        }
    }
    if (!pulledOrder.isEmpty()) {
        if (!first)
            text.append(',');
        appendJson(text, Value(pulledMember));
        text.append(":{");
        for (qsizetype i = 0; i < pulledOrder.size(); ++i) {
            if (i > 0)
                text.append(',');
            appendJson(text, Value(pulledOrder[i]));
            text.append(":[");
            const QList<QByteArray> &digests = pulled[pulledOrder[i]];
            for (qsizetype d = 0; d < digests.size(); ++d) {
                if (d > 0)
                    text.append(',');
                if (digests[d].isEmpty())
                    text.append("null");
                else
                    text.append('"').append(digests[d]).append('"');
            }
            text.append(']');
        }
        text.append('}');
    }
    text.append('}');
    if (m_generation != generation)
        throw SyncRunAbandoned();
    co_return text;
}

QCoro::Task<> SyncService::storeKeys(const QByteArray &aes, const QByteArray &hmac, const QString &verifier)
{
    if (!m_secure)
        throw std::runtime_error("no secure storage for the sync keys");
    const ValueMap keys{{QStringLiteral("v"), Value(verifier)},
                        {QStringLiteral("k"), Value(QString::fromLatin1(aes.toBase64()))},
                        {QStringLiteral("m"), Value(QString::fromLatin1(hmac.toBase64()))}};
    co_await m_secure->write(syncKeysStorageKey, QString::fromUtf8(writeJson(Value(keys))));
}

QCoro::Task<> SyncService::resetLocal()
{
    co_await loadState();
    ++m_generation;
    replaceState({});
    m_aesKey.reset();
    m_hmacKey.reset();
    try {
        if (m_secure)
            co_await m_secure->remove(syncKeysStorageKey);
    } catch (const std::exception &error) {
        // The keys left behind belong to a verifier the empty state does not
        // hold, so they are never used again.
        qWarning("Could not remove the sync keys: %s", error.what());
    }
    co_await saveState();
}

bool SyncService::isOn() const
{
    const Value *on = m_state.find(onMember);
    return on && on->isBool() && on->toBool() && m_aesKey.has_value();
}

std::optional<QString> SyncService::lastError() const
{
    const Value *error = m_state.find(errorMember);
    if (error && error->isText())
        return error->text();
    return std::nullopt;
}

std::optional<QDateTime> SyncService::lastSyncTime() const
{
    const Value *last = m_state.find(lastMember);
    if (!last || !last->isInteger())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(last->toInteger()).toLocalTime();
}

} // namespace kestrum
