// Kills the program's work with SIGKILL at random instants and checks what
// a fresh start finds. Run by hand, never by CI (it takes minutes):
//
//   kill_soak restore [kills]   a restore of the large shop's backup over an
//                               older shop: every start must find the old
//                               shop whole or the backup whole, with no
//                               counter behind the numbers of its table
//   kill_soak pull [kills]      a device pulling thousands of changed
//                               customers from the tests' sync service;
//                               another device then edits one of them: the
//                               edit must survive, the next run complete and
//                               both devices end with the same records
//
// The work that is killed runs in a child process of this program.
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/record_store.h"
#include "core/secure_settings.h"
#include "core/translations.h"
#include "domain/installment_definition.h"
#include "exchange/backup/backup_json.h"
#include "exchange/backup/restore_backup.h"
#include "support/large_shop.h"
#include "support/memory_secure_settings.h"
#include "support/sync_test_server.h"
#include "sync/sync_service.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

using namespace kestrum;

namespace {

const QStringList documents{QStringLiteral("settings"), QStringLiteral("counters"), QStringLiteral("customers"),
                            QStringLiteral("accounts"), QStringLiteral("payments")};
const QString password = QStringLiteral("soak password");
const QString identity = QStringLiteral("kill-soak-shop");

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Secure storage in a file of the child's folder, so that the sync keys and
// the device id outlive the process that is killed.
class FileSecureSettings : public SecureSettings {
public:
    explicit FileSecureSettings(QString path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        const Value value = load().value(key);
        co_return value.isText() ? std::optional<QString>(value.text()) : std::nullopt;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        ValueMap values = load();
        values.set(key, Value(value));
        save(values);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        ValueMap values = load();
        values.remove(key);
        save(values);
        co_return;
    }

private:
    ValueMap load() const
    {
        const std::optional<Value> value = parseJson(fileBytes(m_path));
        return value && value->isMap() ? value->map() : ValueMap();
    }
    void save(const ValueMap &values) const
    {
        writeBytes(m_path + QStringLiteral(".new"), writeJson(Value(values)));
        QFile::remove(m_path);
        QFile::rename(m_path + QStringLiteral(".new"), m_path);
    }
    QString m_path;
};

// Installs a sync service over the store's folder and the given storage.
SyncService *attachSync(RecordStore &store, const QUrl &address, std::shared_ptr<SecureSettings> secure)
{
    SyncServiceOptions options;
    options.productKey = QStringLiteral("kestrum");
    options.baseAddress = address;
    options.copyIdentity = identity;
    options.secureSettings = std::move(secure);
    options.timeoutMs = 120'000;
    SyncService *made = nullptr;
    syncEngineFactory() = [&options, &made](RecordStore &s) {
        auto engine = std::make_unique<SyncService>(s.fileStore(), options);
        made = engine.get();
        return std::unique_ptr<SyncEngine>(std::move(engine));
    };
    store.syncEngine();
    syncEngineFactory() = {};
    return made;
}

// --- the children -----------------------------------------------------------

// Restores the backup file over the store below base.
int childRestore(const QString &base, const QString &backupPath)
{
    RecordStore store(installmentAppDefinition());
    store.fileStore().setBaseDirectory(base);
    QCoro::waitFor(store.load());
    std::printf("loaded\n");
    std::fflush(stdout);
    QCoro::waitFor(restoreBackupBytes(store, fileBytes(backupPath)));
    std::printf("restored\n");
    std::fflush(stdout);
    return 0;
}

// The device: loads its store below base, turns sync on when asked (the
// first time) or runs one sync.
int childDevice(const QString &base, const QUrl &address, bool enable)
{
    RecordStore store(installmentAppDefinition());
    store.fileStore().setBaseDirectory(base);
    auto secure = std::make_shared<FileSecureSettings>(base + QStringLiteral("/secure.json"));
    SyncService *sync = attachSync(store, address, secure);
    QCoro::waitFor(store.load());
    QCoro::waitFor(sync->loadState());
    std::printf("loaded\n");
    std::fflush(stdout);
    if (enable)
        QCoro::waitFor(store.enableSync(password, false));
    else
        QCoro::waitFor(store.syncNow());
    if (sync->lastError()) {
        std::printf("error %s\n", qPrintable(*sync->lastError()));
        return 2;
    }
    std::printf("synced\n");
    std::fflush(stdout);
    return 0;
}

// --- the parent -------------------------------------------------------------

struct Child {
    QProcess process;
    explicit Child(const QStringList &arguments)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), arguments);
        if (!process.waitForStarted())
            qFatal("the child did not start");
    }
    void waitFor(const QByteArray &line)
    {
        QByteArray seen;
        while (!seen.contains(line)) {
            if (!process.waitForReadyRead(600'000))
                qFatal("the child never said %s", line.constData());
            seen += process.readAllStandardOutput();
        }
    }
    // Exit code, or -1 when killed.
    int finish()
    {
        process.waitForFinished(600'000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    void kill() { ::kill(pid_t(process.processId()), SIGKILL); }
};

// The counters that are behind the highest number of their table.
int countersBehind(RecordDatabase &database, const AppDefinition &definition)
{
    int behind = 0;
    for (const TableDefinition &table : definition.tables) {
        if (!table.numberPrefix)
            continue;
        qint64 highest = 0;
        for (const RecordPtr &record : database.table(table.key).all()) {
            const QString number = recordText(*record, QStringLiteral("number"));
            if (number.startsWith(*table.numberPrefix))
                highest = std::max(highest, number.mid(table.numberPrefix->size()).toLongLong());
        }
        if (database.counter(table.key) < highest)
            ++behind;
    }
    return behind;
}

int soakRestore(int kills)
{
    QTemporaryDir work;
    const QString base = work.filePath(QStringLiteral("store"));
    const QString folder = base + QStringLiteral("/kestrum");
    const QString backupPath = work.filePath(QStringLiteral("backup.json"));

    // The older shop on disk, kept aside to start every round from.
    QMap<QString, QByteArray> oldFiles;
    {
        RecordStore store(installmentAppDefinition());
        store.fileStore().setBaseDirectory(base);
        QCoro::waitFor(store.load());
        RecordDatabase database;
        fillLargeShop(database, {3000, 6000, 12000}, 7);
        database.settings.set(QStringLiteral("businessName"), Value(QStringLiteral("The older shop")));
        store.replaceDatabase(std::move(database));
        QCoro::waitFor(store.persist());
        for (const QString &name : documents)
            oldFiles.insert(name, fileBytes(folder + QLatin1Char('/') + name + QStringLiteral(".json.json")));
    }
    {
        RecordStore shop(installmentAppDefinition());
        RecordDatabase database;
        fillLargeShop(database);
        shop.replaceDatabase(std::move(database));
        writeBytes(backupPath, backupJson(shop));
    }
    std::printf("backup of %.1f MB\n", double(QFileInfo(backupPath).size()) / 1e6);

    const auto resetToOld = [&] {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (auto it = oldFiles.cbegin(); it != oldFiles.cend(); ++it)
            writeBytes(folder + QLatin1Char('/') + it.key() + QStringLiteral(".json.json"), it.value());
    };

    // One restore to its end: the files it leaves, and how long it takes.
    resetToOld();
    QElapsedTimer clock;
    Child whole({QStringLiteral("child-restore"), base, backupPath});
    whole.waitFor("loaded");
    clock.start();
    whole.waitFor("restored");
    const qint64 restoreMs = clock.elapsed();
    whole.finish();
    QMap<QString, QByteArray> newFiles;
    for (const QString &name : documents)
        newFiles.insert(name, fileBytes(folder + QLatin1Char('/') + name + QStringLiteral(".json.json")));
    std::printf("a whole restore takes %lld ms\n", static_cast<long long>(restoreMs));

    QRandomGenerator random(2025);
    int wholeOld = 0, wholeNew = 0, mixed = 0, behind = 0, markerFound = 0;
    for (int kill = 0; kill < kills; ++kill) {
        resetToOld();
        Child child({QStringLiteral("child-restore"), base, backupPath});
        child.waitFor("loaded");
        QThread::usleep(random.bounded(quint32(restoreMs * 1100)));
        child.kill();
        child.finish();
        if (QFile::exists(folder + QLatin1Char('/') + changeMarkerName))
            ++markerFound;

        // A fresh start: it finishes what the marker names, then reads.
        RecordStore store(installmentAppDefinition());
        store.fileStore().setBaseDirectory(base);
        QCoro::waitFor(store.load());
        int asOld = 0, asNew = 0;
        for (const QString &name : documents) {
            const QByteArray bytes = fileBytes(folder + QLatin1Char('/') + name + QStringLiteral(".json.json"));
            asOld += bytes == oldFiles.value(name);
            asNew += bytes == newFiles.value(name);
        }
        if (asOld == documents.size())
            ++wholeOld;
        else if (asNew == documents.size())
            ++wholeNew;
        else
            ++mixed;
        behind += countersBehind(store.database(), store.appDefinition());
    }
    std::printf("restore: %d kills: %d wholly old, %d wholly new, %d mixed; %d counters behind; "
                "%d starts found a change to finish\n",
                kills, wholeOld, wholeNew, mixed, behind, markerFound);
    return mixed == 0 && behind == 0 ? 0 : 1;
}

// The other device lives in this process, over a folder of its own.
struct Peer {
    QTemporaryDir base;
    RecordStore store{installmentAppDefinition()};
    SyncService *sync = nullptr;
    Peer(const QUrl &address)
    {
        store.fileStore().setBaseDirectory(base.path());
        sync = attachSync(store, address, std::make_shared<MemorySecureSettings>());
        QCoro::waitFor(store.load());
    }
};

ino_t inodeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

bool sameRecords(RecordDatabase &one, RecordDatabase &other, const AppDefinition &definition)
{
    for (const TableDefinition &table : definition.tables) {
        const RecordTable &mine = one.table(table.key);
        const RecordTable &theirs = other.table(table.key);
        if (mine.size() != theirs.size())
            return false;
        for (const RecordPtr &record : mine.all()) {
            const RecordPtr match = theirs.get(record->id);
            if (!match || !(match->values == record->values))
                return false;
        }
    }
    return true;
}

int soakPull(int kills)
{
    SyncTestServer server;
    if (!server.isRunning())
        qFatal("the sync test service did not start");
    server.setLogBodies(false);
    server.setPageSize(1000);
    const QString address = server.address().toString();
    QTemporaryDir work;
    const QString deviceBase = work.filePath(QStringLiteral("device"));
    const QString customers = QStringLiteral("customers");
    const QString customersFile = deviceBase + QStringLiteral("/kestrum/customers.json.json");
    const QString stateFile = deviceBase + QStringLiteral("/kestrum/sync-state.json.json");

    // The device starts the shared copy with the large shop; the other
    // device joins it.
    {
        RecordStore store(installmentAppDefinition());
        store.fileStore().setBaseDirectory(deviceBase);
        QCoro::waitFor(store.load());
        RecordDatabase database;
        fillLargeShop(database);
        store.replaceDatabase(std::move(database));
        QCoro::waitFor(store.persist());
    }
    Child enabling({QStringLiteral("child-device"), deviceBase, address, QStringLiteral("enable")});
    if (enabling.finish() != 0)
        qFatal("turning sync on failed");
    Peer peer(server.address());
    QCoro::waitFor(peer.store.enableSync(password, false));
    std::printf("both devices hold %d customers\n", peer.store.database().table(customers).size());

    QRandomGenerator random(1977);
    int lostEdits = 0, unfinished = 0, unequal = 0, killedAfterWriting = 0, killedWhileWriting = 0, killedMidRun = 0,
        killedBetween = 0;
    qint64 pullMs = 0;
    for (int kill = 0; kill <= kills; ++kill) {
        // The other device changes 3,000 customers.
        std::vector<RecordPtr> all = peer.store.database().table(customers).all();
        for (int i = 0; i < 3000; ++i) {
            Record changed = *all[size_t((kill * 3000 + i) % int(all.size()))];
            changed.values.set(QStringLiteral("notes"), Value(QStringLiteral("round %1").arg(kill)));
            peer.store.database().put(changed);
        }
        QCoro::waitFor(peer.store.persist());
        QCoro::waitFor(peer.store.syncNow());

        // The device pulls them; the first round runs to its end and
        // gives the time a pull takes, every other one is killed.
        const QByteArray stateBefore = fileBytes(stateFile);
        Child pulling({QStringLiteral("child-device"), deviceBase, address});
        pulling.waitFor("loaded");
        if (kill == 0) {
            QElapsedTimer clock;
            clock.start();
            if (pulling.finish() != 0)
                qFatal("the first pull failed");
            pullMs = clock.elapsed();
            std::printf("a pull of 3,000 customers takes %lld ms\n", static_cast<long long>(pullMs));
            continue;
        }
        // Every other kill comes at a random instant of the run; the others
        // within 8 ms of the moment the customers document is replaced,
        // where the pulled documents and the state are written.
        quint32 delayUs = 0;
        if (kill % 2) {
            QElapsedTimer waited;
            waited.start();
            const ino_t before = inodeOf(customersFile);
            while (inodeOf(customersFile) == before && pulling.process.state() == QProcess::Running
                   && waited.elapsed() < pullMs * 3)
                QThread::usleep(200);
            const quint32 after = random.bounded(8'000u);
            QThread::usleep(after);
            delayUs = quint32(waited.nsecsElapsed() / 1000);
        } else {
            delayUs = random.bounded(quint32(pullMs * 1100));
            QThread::usleep(delayUs);
        }
        pulling.kill();
        const int exitCode = pulling.finish();
        killedMidRun += exitCode == -1;
        if (std::getenv("KILL_SOAK_VERBOSE"))
            std::printf("killed after %u ms (exit %d)\n", delayUs / 1000, exitCode);
        // Where the kill came: before the pulled customers reached the
        // device's file, or after.
        const QByteArray round = QStringLiteral("round %1").arg(kill).toUtf8();
        if (fileBytes(customersFile).contains(round)) {
            ++killedAfterWriting;
            // The document is in place and the state not yet: the window
            // that lost edits before both were written as one change.
            const bool stateAsBefore = fileBytes(stateFile) == stateBefore;
            killedBetween += stateAsBefore;
            if (stateAsBefore && std::getenv("KILL_SOAK_KEEP")) {
                const QString kept = QString::fromLocal8Bit(std::getenv("KILL_SOAK_KEEP")) + QString::number(kill);
                QDir().mkpath(kept);
                for (const QString &name : QDir(deviceBase + QStringLiteral("/kestrum")).entryList(QDir::Files))
                    QFile::copy(deviceBase + QStringLiteral("/kestrum/") + name, kept + QLatin1Char('/') + name);
                std::printf("kept %s\n", qPrintable(kept));
            }
        }
        else if (QFile::exists(deviceBase + QStringLiteral("/kestrum/customers.json.json.tmp")))
            ++killedWhileWriting;

        // The other device edits one of the customers pulled meanwhile.
        const RecordPtr target = all[size_t((kill * 3000 + random.bounded(3000)) % int(all.size()))];
        Record edit = *target;
        const QString edited = QStringLiteral("Edited in round %1").arg(kill);
        edit.values.set(QStringLiteral("name"), Value(edited));
        peer.store.database().put(edit);
        QCoro::waitFor(peer.store.persist());
        QCoro::waitFor(peer.store.syncNow());

        // Revisions rise by one an item within a process, so the 3,000
        // items just pushed carry revisions up to 3 seconds ahead of the
        // clock; the service refuses an item whose revision is below the
        // stored one. Time passes before the device starts again, as it
        // would, so that its pushes are not refused for that alone.
        QThread::msleep(3200);

        // The device starts again and syncs to its end; then the other one.
        Child again({QStringLiteral("child-device"), deviceBase, address});
        if (again.finish() != 0)
            ++unfinished;
        QCoro::waitFor(peer.store.syncNow());

        RecordStore device(installmentAppDefinition());
        device.fileStore().setBaseDirectory(deviceBase);
        QCoro::waitFor(device.load());
        const RecordPtr onDevice = device.database().get(customers, target->id);
        const RecordPtr onPeer = peer.store.database().get(customers, target->id);
        if (!onDevice || !onPeer || recordText(*onDevice, QStringLiteral("name")) != edited
            || recordText(*onPeer, QStringLiteral("name")) != edited)
            ++lostEdits;
        if (std::getenv("KILL_SOAK_VERBOSE"))
            std::printf("edited %s: device has \"%s\", other has \"%s\"\n", qPrintable(target->id),
                        onDevice ? qPrintable(recordText(*onDevice, QStringLiteral("name"))) : "",
                        onPeer ? qPrintable(recordText(*onPeer, QStringLiteral("name"))) : "");
        if (!sameRecords(device.database(), peer.store.database(), device.appDefinition()))
            ++unequal;
        std::printf("round %d: %d lost edits, %d unfinished runs, %d rounds unequal\n", kill, lostEdits, unfinished,
                    unequal);
        std::fflush(stdout);
    }
    std::printf("pull: %d rounds, %d runs killed before their end (%d with the pulled customers in the file "
                "already, %d of them before the state; %d while they were being written): %d lost edits, %d next "
                "runs that did not complete, %d rounds ending unequal\n",
                kills, killedMidRun, killedAfterWriting, killedBetween, killedWhileWriting, lostEdits, unfinished,
                unequal);
    return lostEdits == 0 && unfinished == 0 && unequal == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Translations::secureSettingsFactory() = [] { return std::make_shared<MemorySecureSettings>(); };
    const QStringList arguments = app.arguments().mid(1);
    const QString mode = arguments.value(0);
    if (mode == QLatin1String("child-restore"))
        return childRestore(arguments.value(1), arguments.value(2));
    if (mode == QLatin1String("child-device"))
        return childDevice(arguments.value(1), QUrl(arguments.value(2)), arguments.value(3) == QLatin1String("enable"));
    if (mode == QLatin1String("restore"))
        return soakRestore(arguments.value(1, QStringLiteral("60")).toInt());
    if (mode == QLatin1String("pull"))
        return soakPull(arguments.value(1, QStringLiteral("30")).toInt());
    std::fprintf(stderr, "usage: kill_soak restore|pull [kills]\n");
    return 64;
}
