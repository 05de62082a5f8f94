// Sync of the whole record set with the sync service. The service's parts
// live in files of their own: the identity sent with every request
// (sync_identity), the encryption of documents (sync_encryption), the sync
// state with its keys (sync_state), the password setup
// (sync_password_setup) and one run, pull then push (sync_run); this file
// holds the service's set-up and the service the program makes.
#pragma once

#include "core/store_sync_adapter.h"
#include "core/sync_engine.h"
#include "core/value.h"
#include "core/containers/ordered_keys.h"
#include "sync/sync_api_client.h"
#include "sync/sync_crypto.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrum {

class FileStore;
class SecureSettings;

// The most pages one run pulls: the first join of a shop ten times the
// benchmarks' large one (700,000 documents) at 100 items a page needs 7,000.
// A service whose pages never end stops the run there with an error; the
// next run goes on from the cursor this one reached.
inline constexpr int maxPullPagesPerRun = 10'000;

struct SyncServiceOptions {
    QString productKey;
    // Accepted already; nothing when the deployment sets none.
    std::optional<QUrl> baseAddress;
    // The identity of the shared copy; empty when the deployment sets none.
    QString copyIdentity;
    std::shared_ptr<SecureSettings> secureSettings;
    int timeoutMs = SyncApiClient::defaultTimeoutMs;
    // The most pull pages one run reads (tests lower it).
    int maxPullPages = maxPullPagesPerRun;
    // Milliseconds since 1970; the system clock when empty.
    std::function<qint64()> clock;
};

class SyncService final : public SyncEngine {
public:
    SyncService(FileStore &fileStore, SyncServiceOptions options);

    static qint64 defaultClock();

    // SyncEngine
    QCoro::Task<> loadState() override;
    bool isOn() const override;
    std::optional<QString> lastError() const override;
    std::optional<QDateTime> lastSyncTime() const override;
    std::optional<QString> setupProblem() const override;
    QCoro::Task<int> run(StoreSyncAdapter &adapter) override;
    bool isRecordedFailure(const std::exception &error) const override;
    QCoro::Task<> setPassword(QString password, bool reset) override;
    QCoro::Task<> resetLocal() override;
    bool stateBelongsWithDocuments() const override;
    QCoro::Task<std::vector<DocumentText>> stateDocuments() override;

    QCoro::Task<> saveState();
    // The state as it stands (withApplied: once the documents applied are
    // written with it), or as it may be written while they are not yet
    // (asWritten: see stateText).
    enum class StateForm { asWritten, withApplied };
    // The state document's text, a large shop's digests in slices; throws
    // SyncRunAbandoned when a setup or reset makes it stale meanwhile.
    QCoro::Task<QByteArray> stateText(StateForm form);
    // Saves the state, together with the documents the run applied (as one
    // change) when it applied any.
    QCoro::Task<> saveStateWithApplied(StoreSyncAdapter &adapter, int applied);
    QCoro::Task<ValueMap> identityFields();
    // The blob of the text: base64 of nonce, ciphertext and tag. Throws
    // std::logic_error without a key.
    QString encrypt(const QString &text) const;
    // The plaintext of a blob, or nothing; never throws.
    std::optional<QString> decrypt(const QString &blob) const;
    // The item key of a document key; throws std::logic_error without a key.
    QString itemKey(const QString &documentKey) const;
    // The next revision: the clock, or one more than the last one given.
    qint64 nextRevision();

    const ValueMap &stateMembers() const { return m_state; }
    const OrderedKeys &shadow() const { return m_shadow; }
    SyncApiClient &apiClient() { return m_api; }

private:
    struct Run;
    struct PullPage;
    QCoro::Task<> pull(Run &run);
    // Applies one item of a pull page: the local document wins where it was
    // changed here, else the pulled one is taken and noted.
    void applyPulledItem(Run &run, PullPage &page, std::size_t index);
    // Room for a pull page's documents in the keys the run notes of each.
    QCoro::Task<> makeRoomForPulled(Run &run, qsizetype incoming);
    QCoro::Task<> push(Run &run);
    void checkCurrent(quint64 generation) const;
    void replaceState(ValueMap state);
    // Notes a document applied from the shared copy (digest empty for a
    // deletion) before the shadow takes it.
    void noteApplied(const QString &key, const QByteArray &digest);
    QCoro::Task<> storeKeys(const QByteArray &aes, const QByteArray &hmac, const QString &verifier);

    FileStore &m_fileStore;
    QString m_productKey;
    QString m_copyIdentity;
    std::shared_ptr<SecureSettings> m_secure;
    SyncApiClient m_api;
    int m_maxPullPages;
    std::function<qint64()> m_clock;
    std::optional<QByteArray> m_aesKey;
    std::optional<QByteArray> m_hmacKey;
    // The state's members in order; "shadow" holds a placeholder whose
    // entries live in m_shadow, which a shop's size makes worth its own
    // structure.
    ValueMap m_state;
    OrderedKeys m_shadow;
    // Documents applied by runs since the state was last written together
    // with them: the shadow's digest before (none without an entry) and
    // every digest applied since, in the order first applied.
    struct Unwritten {
        std::optional<QByteArray> before;
        QList<QByteArray> applied;
    };
    QHash<QString, Unwritten> m_unwritten;
    QStringList m_unwrittenOrder;
    // The cursor when the first of them was applied.
    Value m_writtenCursor;
    // The state document's "pulled" digests, until a run has compared the
    // documents with them.
    QHash<QString, QList<QByteArray>> m_pulledOnDisk;
    qint64 m_lastRevision = 0;
    bool m_stateLoaded = false;
    // Moves on with every setup and reset, so a run that waited through one
    // stops instead of saving a state that is no longer its own.
    quint64 m_generation = 0;
};

// The service of the store, from the deployment settings (KESTRUM_SYNC_URL
// for the address, KESTRUM_SYNC_COPY_ID for the shared copy) and the
// platform's secure storage.
std::unique_ptr<SyncEngine> makeSyncService(RecordStore &store);
// Installs makeSyncService as the store's sync factory.
void installSyncService();

} // namespace kestrum
