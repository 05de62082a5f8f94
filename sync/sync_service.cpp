#include "sync/sync_service.h"

#include "core/file_store.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/json/json_string.h"
#include "core/record_store.h"
#include "core/secure_settings.h"
#include "core/translations.h"
#include "sync/service_address.h"
#include "sync/sync_crypto.h"
#include "sync/sync_error.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <stdexcept>

namespace kestrum {

namespace {

const QString stateDocument = QStringLiteral("sync-state.json");
const QString onMember = QStringLiteral("on");
const QString verifierMember = QStringLiteral("v");
const QString cursorMember = QStringLiteral("cursor");
const QString shadowMember = QStringLiteral("shadow");
const QString adoptMember = QStringLiteral("adopt");
const QString joinedMember = QStringLiteral("joined");
const QString lastMember = QStringLiteral("last");
const QString errorMember = QStringLiteral("error");
// Added by this version: per document key, the digests of the versions that
// runs applied from the shared copy while the documents' files may still
// hold an older one (null for a deletion). Older versions keep it as it is.
const QString pulledMember = QStringLiteral("pulled");
const QString countersKey = QStringLiteral("_counters/all");

constexpr int pushBatchSize = syncPageItems;

// What each answer must hold to count as the service's: whether the shared
// copy is set up (without it a setup would create a copy that may exist),
// the items of a pull page, the accepted keys of a push.
const QList<ExpectedMember> stateAnswer{{QLatin1StringView("ready"), Value::Kind::Bool}};
const QList<ExpectedMember> pullAnswer{{QLatin1StringView("items"), Value::Kind::List}};
const QList<ExpectedMember> pushAnswer{{QLatin1StringView("accepted"), Value::Kind::List}};

const QString passwordChangedMessage = QStringLiteral(
    "The sync password was changed on another device. Turn sync on again with the new password.");
const QString endlessPullMessage = QStringLiteral("The sync service does not finish sending changes.");
const QString notSetUpMessage = QStringLiteral("Sync is not set up on this computer.");

std::optional<QByteArray> strictBase64(const QString &text)
{
    // Blobs and salts as this program writes them take the fast road; any
    // other text is left to Qt's decoder, which decides as it always did.
    if (std::optional<QByteArray> padded = decodePaddedBase64(text))
        return padded;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.contains(QChar(0)) || QString::fromLatin1(text.toLatin1()) != text)
        return std::nullopt;
    return *decoded;
}

// The plaintext of a blob, as UTF-8 that is known to be valid (without a
// byte order mark), into the buffer; false when the blob is not base64,
// does not open under the opener's key, or is not UTF-8.
bool openBlob(BlobOpener &opener, const QString &blob, QByteArray &plaintext)
{
    const std::optional<QByteArray> sealed = strictBase64(blob);
    if (!sealed || !opener.open(*sealed, plaintext) || !QByteArrayView(plaintext).isValidUtf8())
        return false;
    if (plaintext.startsWith("\xEF\xBB\xBF"))
        plaintext.remove(0, 3);
    return true;
}

// The cursor as a whole number (0 when absent or not whole).
qint64 wholeNumber(const Value &value, bool *ok = nullptr)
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
    OrderedKeys changed;
    OrderedKeys adopt;
    bool firstJoin = true;
    int count = 0;
    // Keys applied by this run: a later page may bring the same document
    // again, and it is not a local edit then.
    QSet<QString> applied;
};

QCoro::Task<QString> readOrCreateDeviceId(std::shared_ptr<SecureSettings> storage)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{22,64}$"));
    if (!storage)
        throw std::runtime_error("no secure storage for the device id");
    std::optional<QString> stored;
    try {
        stored = co_await storage->read(deviceIdStorageKey);
    } catch (const std::exception &) {
        stored.reset();
    }
    if (stored && pattern.match(*stored).hasMatch())
        co_return *stored;
    const QString made = QString::fromLatin1(
        secureRandomBytes(24).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    co_await storage->write(deviceIdStorageKey, made);
    co_return made;
}

SyncService::SyncService(FileStore &fileStore, SyncServiceOptions options)
    : m_fileStore(fileStore), m_productKey(std::move(options.productKey)),
      m_copyIdentity(std::move(options.copyIdentity)), m_secure(std::move(options.secureSettings)),
      m_api(options.baseAddress, options.timeoutMs), m_maxPullPages(std::max(1, options.maxPullPages)),
      m_clock(options.clock ? std::move(options.clock) : std::function<qint64()>(&SyncService::defaultClock))
{
}

qint64 SyncService::defaultClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// --- state and keys -------------------------------------------------------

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

namespace {

// Lets the event loop draw and take input between slices of work on a
// large shop.
QCoro::Task<> yieldToEventLoop()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

constexpr int sliceSize = 4096;

} // namespace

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
    m_unwritten.clear();
    m_unwrittenOrder.clear();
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
    auto found = m_unwritten.find(key);
    if (found == m_unwritten.end()) {
        Unwritten unwritten;
        if (const QByteArray *before = m_shadow.find(key))
            unwritten.before = *before;
        found = m_unwritten.insert(key, unwritten);
        m_unwrittenOrder.append(key);
    }
    found->applied.append(digest);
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

std::optional<QString> SyncService::setupProblem() const
{
    if (!m_api.baseAddress() || m_copyIdentity.isEmpty())
        return notSetUpMessage;
    return std::nullopt;
}

bool SyncService::isRecordedFailure(const std::exception &error) const
{
    return dynamic_cast<const SyncError *>(&error) || dynamic_cast<const SyncRunAbandoned *>(&error);
}

// --- identity and encryption ----------------------------------------------

QCoro::Task<ValueMap> SyncService::identityFields()
{
    // Nothing is sent anywhere until both deployment settings are there.
    if (setupProblem())
        throw SyncError(*setupProblem());
    const QString deviceId = co_await readOrCreateDeviceId(m_secure);
    co_return ValueMap{{copyIdentityMember, Value(m_copyIdentity)},
                       {QStringLiteral("device_id"), Value(deviceId)},
                       {QStringLiteral("app"), Value(m_productKey)}};
}

QString SyncService::encrypt(const QString &text) const
{
    if (!m_aesKey)
        throw std::logic_error("sync has no encryption key");
    return QString::fromLatin1(sealBytes(*m_aesKey, text.toUtf8()).toBase64());
}

std::optional<QString> SyncService::decrypt(const QString &blob) const
{
    if (!m_aesKey)
        return std::nullopt;
    try {
        BlobOpener opener(*m_aesKey);
        QByteArray plaintext;
        if (!openBlob(opener, blob, plaintext))
            return std::nullopt;
        return QString::fromUtf8(plaintext);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QString SyncService::itemKey(const QString &documentKey) const
{
    if (!m_hmacKey)
        throw std::logic_error("sync has no item key");
    return QString::fromLatin1(hmacSha256Hex(*m_hmacKey, documentKey.toUtf8()));
}

qint64 SyncService::nextRevision()
{
    m_lastRevision = std::max(m_clock(), m_lastRevision + 1);
    return m_lastRevision;
}

// --- password setup -------------------------------------------------------

QCoro::Task<> SyncService::setPassword(QString password, bool reset)
{
    co_await loadState();
    if (password.size() < 8)
        throw SyncError(QStringLiteral("Use at least 8 characters."));
    const ValueMap identity = co_await identityFields();
    ValueMap status = co_await m_api.post(QStringLiteral("state"), identity, stateAnswer);

    QByteArray keys;
    if (!status.value(QStringLiteral("ready")).toBool() || reset) {
        const QByteArray salt = secureRandomBytes(16);
        keys = co_await deriveSyncKeys(password, salt);
        const QString verifier =
            QString::fromLatin1(sealBytes(keys.left(syncKeyBytes), syncCheckText.toUtf8()).toBase64());
        ValueMap body = identity;
        body.set(QStringLiteral("salt"), Value(QString::fromLatin1(salt.toBase64())));
        body.set(QStringLiteral("verifier"), Value(verifier));
        body.set(QStringLiteral("reset"), Value(reset));
        co_await m_api.post(QStringLiteral("init"), body);
        status = co_await m_api.post(QStringLiteral("state"), identity, stateAnswer);
    } else {
        const auto salt = strictBase64(status.value(QStringLiteral("salt")).textForm());
        if (!salt)
            throw SyncError(QStringLiteral("That is not the sync password set on your other device."));
        keys = co_await deriveSyncKeys(password, *salt);
        const auto sealed = strictBase64(status.value(QStringLiteral("verifier")).textForm());
        const auto opened = sealed ? openBytes(keys.left(syncKeyBytes), *sealed) : std::nullopt;
        if (!opened || *opened != syncCheckText.toUtf8())
            throw SyncError(QStringLiteral("That is not the sync password set on your other device."));
    }

    const QByteArray aes = keys.left(syncKeyBytes);
    const QByteArray hmac = keys.mid(syncKeyBytes, syncKeyBytes);
    const Value verifier = status.value(QStringLiteral("verifier"));
    ValueMap fresh{{onMember, Value(true)},
                   {verifierMember, verifier},
                   {cursorMember, Value(qint64(0))},
                   {shadowMember, Value(ValueMap())}};

    // Keys first, tied to the verifier; then the state. Should the state
    // not be written, the old state keeps the old keys in memory, and at
    // the next start the stored keys do not match its verifier.
    const std::optional<QByteArray> oldAes = m_aesKey;
    const std::optional<QByteArray> oldHmac = m_hmacKey;
    co_await storeKeys(aes, hmac, verifier.textForm());
    const ValueMap previousState = m_state;
    const OrderedKeys previousShadow = m_shadow;
    ++m_generation;
    replaceState(fresh);
    m_aesKey = aes;
    m_hmacKey = hmac;
    std::exception_ptr failure;
    try {
        co_await saveState();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_state = previousState;
        m_shadow = previousShadow;
        m_aesKey = oldAes;
        m_hmacKey = oldHmac;
        if (oldAes && oldHmac) {
            try {
                co_await storeKeys(*oldAes, *oldHmac, m_state.value(verifierMember).textForm());
            } catch (const std::exception &) {
            }
        }
        std::rethrow_exception(failure);
    }
}

// --- one run --------------------------------------------------------------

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
                    run.changed.set(document.key);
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
        co_return run.count;
    } catch (const SyncError &error) {
        failure = error;
    }

    checkCurrent(run.generation);
    m_state.set(errorMember, Value(failure->message()));
    co_await saveStateWithApplied(adapter, run.count);
    throw *failure;
}

QCoro::Task<> SyncService::pull(Run &run)
{
    for (int page = 1;; ++page) {
        ValueMap body = run.identity;
        const Value *cursor = m_state.find(cursorMember);
        const Value since = cursor && !cursor->isNone() ? *cursor : Value(qint64(0));
        body.set(QStringLiteral("since"), since);
        const ValueMap response = co_await m_api.post(QStringLiteral("pull"), body, pullAnswer);
        checkCurrent(run.generation);

        const Value *verifier = response.find(QStringLiteral("verifier"));
        const Value *ours = m_state.find(verifierMember);
        if (verifier && !verifier->isNone() && ours && !ours->isNone() && !(*verifier == *ours)) {
            co_await resetLocal();
            run.generation = m_generation; // the reset is this run's own
            throw SyncError(passwordChangedMessage);
        }

        const Value items = response.value(QStringLiteral("items"));
        if (items.isList()) {
            // One cipher set up for the page: the key stays while the page
            // is applied, nothing here waits.
            std::optional<BlobOpener> opener;
            if (m_aesKey)
                opener.emplace(*m_aesKey);
            QByteArray plaintext;
            for (const Value &element : items.list()) {
                if (!element.isMap())
                    throw std::runtime_error("a pulled item is not an object");
                if (!opener || !openBlob(*opener, element.map().value(QStringLiteral("blob")).textForm(), plaintext))
                    continue;
                const std::optional<Value> decoded = parseJson(plaintext);
                if (!decoded || !decoded->isMap())
                    throw std::runtime_error("a pulled document is not a JSON object");
                const QString key = decoded->map().value(QStringLiteral("key")).textForm();

                if (run.changed.contains(key) && !run.adopt.contains(key) && !run.firstJoin)
                    continue; // the local change wins and is pushed below
                // An edit made here while the run waited wins the same way:
                // the document is left alone, so the next run finds it
                // changed and pushes it. Counters merge upwards and never
                // lose a local number, so they are always taken.
                if (key != countersKey && !run.applied.contains(key)) {
                    const SyncDocument *taken = run.snapshot.find(key);
                    const std::optional<QByteArray> now = run.adapter.currentContent(key);
                    const bool same = taken ? (now && *now == taken->content) : !now.has_value();
                    if (!same)
                        continue;
                }

                run.changed.remove(key);
                run.adopt.remove(key);
                std::optional<QString> content;
                if (!element.map().value(QStringLiteral("del")).toBool())
                    content = decoded->map().value(QStringLiteral("json")).textForm();
                const bool known = run.adapter.applyRemote(key, content);
                // A document this program does not know gets no shadow entry:
                // with one, the next run would push its deletion and take it
                // from the devices that do know it.
                if (known) {
                    const QByteArray digest = content ? documentDigest(content->toUtf8()) : QByteArray();
                    noteApplied(key, digest);
                    if (content)
                        m_shadow.set(key, digest);
                    else
                        m_shadow.remove(key);
                }
                run.applied.insert(key);
                ++run.count;
            }
        }

        const Value *seq = response.find(QStringLiteral("seq"));
        if (seq && !seq->isNone())
            m_state.set(cursorMember, *seq);
        if (!response.value(QStringLiteral("more")).toBool())
            co_return;
        // A page that promises more without moving the cursor on would be
        // asked for again and again; and however the cursor moves, one run
        // reads a bounded number of pages. What the pages brought stays
        // applied and counted, so the next run goes on from there.
        if (!seq || !cursorMovesOn(since, *seq) || page >= m_maxPullPages)
            throw SyncError(endlessPullMessage);
    }
}

void appendBlobPlaintext(QByteArray &out, const QString &key, const QByteArray *content)
{
    out.append("{\"key\":");
    appendJson(out, Value(key));
    out.append(",\"json\":");
    if (content)
        appendJsonString(out, *content);
    else
        out.append("null");
    out.append('}');
}

QByteArray appendWireItem(QByteArray &out, BlobSealer &sealer, const QString &key, qint64 revision,
                          const QByteArray *content, QByteArray &scratch)
{
    out.append("{\"k\":\"");
    const qsizetype keyAt = out.size();
    sealer.appendItemKey(out, key.toUtf8());
    QByteArray itemKey = out.mid(keyAt);
    out.append("\",\"rev\":");
    appendJson(out, Value(revision));
    out.append(content ? ",\"del\":false,\"blob\":\"" : ",\"del\":true,\"blob\":\"");
    scratch.resize(0); // keeps its room, unlike clear()
    appendBlobPlaintext(scratch, key, content);
    sealer.appendSealedBase64(out, scratch);
    out.append("\"}");
    return itemKey;
}

QCoro::Task<> SyncService::push(Run &run)
{
    const QStringList keys = run.changed.keys();
    if (keys.isEmpty())
        co_return;
    // A push body is the identity's members followed by "items": the same
    // text as the whole map written at once, assembled here item by item
    // straight from the documents' bytes.
    QByteArray head = writeJson(Value(run.identity));
    head.chop(1);
    if (!run.identity.isEmpty())
        head.append(',');
    head.append("\"items\":[");
    QByteArray plaintext;
    std::vector<const SyncDocument *> documents;
    std::vector<QByteArray> itemKeys;
    if (!m_aesKey)
        throw std::logic_error("sync has no encryption key");
    if (!m_hmacKey)
        throw std::logic_error("sync has no item key");
    // Set up once for the whole push: the keys change only through a setup
    // or a reset, and after either the run stops at its next step.
    BlobSealer sealer(*m_aesKey, *m_hmacKey, pushBatchSize);
    // A large push (the first one of a shop) brings most of its documents
    // into the shadow: room for them at once instead of growing step by
    // step.
    if (keys.size() > sliceSize)
        m_shadow.reserve(int(m_shadow.entries().size() + size_t(keys.size())));
    for (qsizetype start = 0; start < keys.size(); start += pushBatchSize) {
        const qsizetype end = std::min(keys.size(), start + pushBatchSize);

        documents.clear();
        itemKeys.clear();
        qsizetype expected = head.size() + 2;
        for (qsizetype i = start; i < end; ++i) {
            const SyncDocument *document = run.snapshot.find(keys.at(i));
            documents.push_back(document);
            const qsizetype sealed = 40 + 3 * keys.at(i).size() + (document ? document->content.size() * 11 / 10 : 4);
            expected += 4 * (sealed + 2) / 3 + 128;
        }
        QByteArray body;
        body.reserve(expected);
        body.append(head);
        for (qsizetype i = start; i < end; ++i) {
            const QString &key = keys.at(i);
            const SyncDocument *document = documents[size_t(i - start)];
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
            for (const Value &k : acceptedList.list())
                accepted.insert(k.textForm().toUtf8());
        }
        for (qsizetype i = start; i < end; ++i) {
            const QString &key = keys.at(i);
            if (!accepted.contains(itemKeys[size_t(i - start)])) {
                // Refused: the shared copy's version is taken at the next
                // pull, which starts from the beginning to meet it again.
                run.adopt.set(key);
                m_state.set(cursorMember, Value(qint64(0)));
                continue;
            }
            if (const SyncDocument *document = documents[size_t(i - start)])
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

// --- the program's service ------------------------------------------------

std::unique_ptr<SyncEngine> makeSyncService(RecordStore &store)
{
    SyncServiceOptions options;
    options.productKey = store.appDefinition().productKey;
    options.baseAddress = acceptedServiceAddress(deploymentSetting("KESTRUM_SYNC_URL"));
    options.copyIdentity = deploymentSetting("KESTRUM_SYNC_COPY_ID");
    options.secureSettings = Translations::secureSettingsFactory()();
    return std::make_unique<SyncService>(store.fileStore(), std::move(options));
}

void installSyncService()
{
    syncEngineFactory() = makeSyncService;
}

} // namespace kestrum
