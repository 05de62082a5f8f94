/*
 * Runs the Python service as a child process and steers it over its standard streams, with one
 * JSON object per line in each direction. The constructor reads the port from the first line of
 * output; after that, each command writes a line and blocks until a reply line comes. This
 * lockstep keeps replies matched to their commands, and a fault switch has been answered before
 * the test sends its next request. The HTTP traffic under test goes to the port and not through
 * these pipes.
 */
#include "support/sync_test_server.h"

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <QDir>

#include <stdexcept>

namespace kestrum {

namespace {

QString scriptPath()
{
    return QDir(QStringLiteral(KESTRUM_TEST_SUPPORT_DIR)).filePath(QStringLiteral("sync_test_service.py"));
}

} // namespace

SyncTestServer::SyncTestServer()
{
    m_process.setProgram(QStringLiteral("python3"));
    // With -u Python does not buffer its output, so the port line and the replies arrive as soon
    // as they are written.
    m_process.setArguments({QStringLiteral("-u"), scriptPath()});
    // Error output goes to the test's own stderr, which leaves only the protocol's lines on the
    // channel read here.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    // On a failed start or a wait that runs out, the port stays 0 and isRunning() is false;
    // nothing is thrown.
    if (!m_process.waitForStarted(10000))
        return;
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000))
            return;
    }
    // toInt gives 0 for a line that is not a number, which also counts as not running.
    m_port = m_process.readLine().trimmed().toInt();
}

SyncTestServer::~SyncTestServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("{\"cmd\":\"quit\"}\n");
    m_process.closeWriteChannel();
    // The service has three seconds to quit by itself before it is killed, and the second wait
    // collects the ended process.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QUrl SyncTestServer::address() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api/sync/").arg(m_port));
}

ValueMap SyncTestServer::command(const ValueMap &request)
{
    QByteArray line = writeJson(Value(request));
    // The newline ends the command, since the exchange goes line by line.
    line.append('\n');
    m_process.write(line);
    m_process.waitForBytesWritten(10000);
    while (!m_process.canReadLine()) {
        // The limit holds for each wait and not for the whole reply. QProcess's waiting calls need
        // no event loop, so the caller's events do not run meanwhile.
        if (!m_process.waitForReadyRead(30000))
            throw std::runtime_error("the test sync service did not answer");
    }
    const std::optional<Value> reply = parseJson(m_process.readLine().trimmed());
    if (!reply || !reply->isMap())
        throw std::runtime_error("the test sync service answered nonsense");
    return reply->map();
}

void SyncTestServer::failNext(int status, const Value &body, const QString &path)
{
    // An empty path is sent as a default Value, not as an empty string.
    command({{"cmd", Value("fail_next")}, {"status", Value(status)}, {"body", body},
             {"path", path.isEmpty() ? Value() : Value(path)}});
}

void SyncTestServer::answerNextWith(const QString &path, int status, const QString &text, const QString &encoding,
                                    const QString &contentType)
{
    // This is failNext's command with an encoding and a content type added, so a success status
    // can be sent too. The body goes as a string value, which lets a test answer with broken JSON.
    command({{"cmd", Value("fail_next")}, {"status", Value(status)}, {"body", Value(text)}, {"path", Value(path)},
             {"encoding", Value(encoding)}, {"content_type", Value(contentType)}});
}

void SyncTestServer::delayNext(double seconds)
{
    command({{"cmd", Value("delay_next")}, {"seconds", Value(seconds)}});
}

void SyncTestServer::nonJsonNext()
{
    command({{"cmd", Value("non_json_next")}});
}

void SyncTestServer::endlessNext(const QString &path)
{
    command({{"cmd", Value("endless_next")}, {"path", Value(path)}});
}

void SyncTestServer::overlongNext(const QString &path, qint64 length)
{
    command({{"cmd", Value("overlong_next")}, {"path", Value(path)}, {"length", Value(length)}});
}

void SyncTestServer::setPullPages(const QString &mode)
{
    command({{"cmd", Value("pull_pages")}, {"mode", mode.isEmpty() ? Value() : Value(mode)}});
}

void SyncTestServer::refuse(const QStringList &itemKeys)
{
    ValueList keys;
    for (const QString &key : itemKeys)
        keys.push_back(Value(key));
    command({{"cmd", Value("refuse")}, {"keys", Value(std::move(keys))}});
}

void SyncTestServer::setPageSize(int size)
{
    command({{"cmd", Value("page_size")}, {"size", Value(size)}});
}

void SyncTestServer::setLogBodies(bool on)
{
    command({{"cmd", Value("log_bodies")}, {"on", Value(on)}});
}

void SyncTestServer::clearLog()
{
    command({{"cmd", Value("clear_log")}});
}

ValueList SyncTestServer::log()
{
    const Value entries = command({{"cmd", Value("log")}}).value(QStringLiteral("log"));
    // A reply without a list under "log" reads as an empty log.
    return entries.isList() ? entries.list() : ValueList();
}

QStringList SyncTestServer::paths()
{
    QStringList out;
    // Each call asks the service for the log again, so the paths are those known at that moment.
    for (const Value &entry : log())
        out.append(entry.map().value(QStringLiteral("path")).textForm());
    return out;
}

ValueMap SyncTestServer::sharedCopy(const QString &identity)
{
    return command({{"cmd", Value("copy")}, {"identity", Value(identity)}});
}

void SyncTestServer::setVerifier(const QString &identity, const QString &verifier)
{
    command({{"cmd", Value("set_verifier")}, {"identity", Value(identity)}, {"verifier", Value(verifier)}});
}

void SyncTestServer::setSequence(const QString &identity, qint64 seq)
{
    command({{"cmd", Value("set_seq")}, {"identity", Value(identity)}, {"seq", Value(seq)}});
}

void SyncTestServer::bumpBeforeNextPush(qint64 by)
{
    command({{"cmd", Value("bump_before_push")}, {"by", Value(by)}});
}

void SyncTestServer::inject(const QString &identity, const QString &itemKey, const QString &blob, bool deleted)
{
    // The item goes in with revision 1, whatever the key.
    const ValueMap item{{"k", Value(itemKey)}, {"rev", Value(qint64(1))}, {"del", Value(deleted)}, {"blob", Value(blob)}};
    command({{"cmd", Value("inject")}, {"identity", Value(identity)}, {"item", Value(item)}});
}

} // namespace kestrum
