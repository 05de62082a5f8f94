/*
 * Makes the store's sync engine from the deployment settings and tells whether sync can be set up
 * and which failures a run has dealt with itself.
 */
#include "sync/sync_service.h"

#include "core/record_store.h"
#include "core/translations.h"
#include "sync/service_address.h"
#include "sync/sync_error.h"

#include <QDateTime>

namespace kestrum {

namespace {

const QString notSetUpMessage = QStringLiteral("Sync is not set up on this computer.");

} // namespace

// An empty clock is replaced here because nextRevision() calls m_clock without checking it.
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

std::optional<QString> SyncService::setupProblem() const
{
    if (!m_api.baseAddress() || m_copyIdentity.isEmpty())
        return notSetUpMessage;
    return std::nullopt;
}

// run() catches SyncError alone and keeps its message in the state before throwing it on. An
// abandoned run counts too, as a setup or reset has replaced its state; a std::runtime_error from
// a malformed pulled item does not.
bool SyncService::isRecordedFailure(const std::exception &error) const
{
    return dynamic_cast<const SyncError *>(&error) || dynamic_cast<const SyncRunAbandoned *>(&error);
}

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
    // Stores just the function, so the settings are read when a service is made, not here.
    syncEngineFactory() = makeSyncService;
}

} // namespace kestrum
