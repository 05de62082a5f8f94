/*
 * Wires a temporary store to a real sync service and turns the store's coroutine calls into
 * blocking ones for tests. The service is made through the engine factory, as the fake engine is,
 * so the store owns it and the device keeps a plain pointer. A test constructs the device, may
 * take over another's folder, and then loads.
 */
#include "support/sync_device.h"

#include "core/json/json_reader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace kestrum {

SyncService *installSyncService(RecordStore &store, const SyncServiceOptions &options)
{
    SyncService *made = nullptr;
    const SyncEngineFactory previous = syncEngineFactory();
    syncEngineFactory() = [&options, &made](RecordStore &owner) {
        auto engine = std::make_unique<SyncService>(owner.fileStore(), options);
        made = engine.get();
        return std::unique_ptr<SyncEngine>(std::move(engine));
    };
    // The factory refers to the options and to a local, so it must run during this call.
    store.syncEngine();
    syncEngineFactory() = previous;
    return made;
}

SyncDevice::SyncDevice(const AppDefinition &definition, SyncTestServer &server, SyncDeviceOptions options)
    : m_temp(definition)
{
    SyncServiceOptions service;
    service.productKey = QStringLiteral("kestrum");
    if (options.withAddress)
        service.baseAddress = server.address();
    service.copyIdentity = options.identity;
    service.secureSettings = m_temp.secureSettings;
    service.timeoutMs = options.timeoutMs;
    service.clock = options.clock;
    service.maxPullPages = options.maxPullPages;
    m_sync = installSyncService(store(), service);
}

SyncDevice::~SyncDevice()
{
    // Events are processed so that the run can finish, but for ten seconds at most, so a stuck run
    // cannot hang the test.
    QDeadlineTimer deadline(10'000);
    while (store().syncing() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void SyncDevice::reopenFolderOf(SyncDevice &other)
{
    store().fileStore().setBaseDirectory(other.temp().basePath());
    // The values are copied, so later changes to one device's secure storage do not show in the
    // other's.
    secure().values = other.secure().values;
}

void SyncDevice::load()
{
    awaitTask(store().load());
    awaitTask(m_sync->loadState());
}

void SyncDevice::enable(const QString &password, bool reset)
{
    awaitTask(store().enableSync(password, reset));
}

void SyncDevice::syncNow()
{
    awaitTask(store().syncNow());
}

ValueMap SyncDevice::savedState() const
{
    const std::optional<QByteArray> bytes = m_temp.readFile(QStringLiteral("sync-state.json"));
    // A missing file, unreadable JSON and JSON that is not an object all give an empty map.
    if (!bytes)
        return {};
    const std::optional<Value> value = parseJson(*bytes);
    return value && value->isMap() ? value->map() : ValueMap();
}

} // namespace kestrum
