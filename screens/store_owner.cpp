#include "screens/store_owner.h"

#include "core/start_up_marks.h"
#include "core/store_folder_lock.h"
#include "core/translations.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kestrum {

namespace {

// What a later start asks and what the owner answers once its window is
// forward; anything else is refused.
constexpr char comeForwardRequest[] = "come forward\n";
constexpr char cameForwardAnswer[] = "came forward\n";
constexpr qint64 longestMessage = 64;
// A later start that finds nobody listening yet tries again this often: the
// owner takes the folder a moment before its window (and its socket) exist.
constexpr std::chrono::milliseconds listenerRetry{25};

QString userIdentity()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

// On Linux the socket's name is an abstract one: nothing is made in the file
// system at start (which costs a start a few milliseconds of waiting on
// the disk) and nothing is left behind by a kill. Anyone on the machine
// could reach it, but all it can do is bring the window forward.
#ifdef Q_OS_LINUX
constexpr QLocalServer::SocketOptions serverOptions = QLocalServer::AbstractNamespaceOption;
constexpr QLocalSocket::SocketOptions socketOptions = QLocalSocket::AbstractNamespaceOption;
#else
constexpr QLocalServer::SocketOptions serverOptions = QLocalServer::UserAccessOption;
constexpr QLocalSocket::SocketOptions socketOptions = QLocalSocket::NoOptions;
#endif

std::chrono::milliseconds remaining(const QDeadlineTimer &deadline)
{
    return std::chrono::milliseconds(qMax<qint64>(deadline.remainingTime(), 0));
}

} // namespace

QString handOverServerName(const QString &storeFolder)
{
    // The same folder reached through a link is the same shop.
    const QFileInfo folder(storeFolder);
    const QString canonical = folder.canonicalFilePath();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData((canonical.isEmpty() ? QDir::cleanPath(folder.absoluteFilePath()) : canonical).toUtf8());
    hash.addData(QByteArrayView("\n"));
    hash.addData(userIdentity().toUtf8());
    return QStringLiteral("kestrum-") + QString::fromLatin1(hash.result().toHex().left(32));
}

void bringWindowForward(QWidget *window)
{
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

StoreOwner::StoreOwner(QString storeFolder, std::unique_ptr<StoreFolderLock> lock, QObject *parent)
    : QObject(parent), m_storeFolder(std::move(storeFolder)), m_lock(std::move(lock))
{
}

StoreOwner::~StoreOwner() = default;

StoreOwner *StoreOwner::take(const QString &storeFolder, QObject *parent)
{
    auto lock = std::make_unique<StoreFolderLock>(storeFolder);
    switch (lock->take()) {
    case StoreFolderLock::Outcome::Taken:
        break;
    case StoreFolderLock::Outcome::HeldElsewhere:
        return nullptr;
    case StoreFolderLock::Outcome::Unavailable:
        qWarning("The store folder %s cannot be locked; it is used without a lock", qPrintable(storeFolder));
        lock.reset();
        break;
    }
    markStartUp("store folder owned");
    return new StoreOwner(storeFolder, std::move(lock), parent);
}

bool StoreOwner::answerLaterStarts(QWidget *window)
{
    m_window = window;
    // Without the lock this program owns nothing it could hand over.
    if (!m_lock)
        return false;
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(serverOptions);
    const QString name = handOverServerName(m_storeFolder);
#ifndef Q_OS_LINUX
    // A socket under this name belongs to an owner of the folder before
    // this one, which is gone (it would hold the lock): a kill leaves it.
    QLocalServer::removeServer(name);
#endif
    if (!m_server->listen(name)) {
        qWarning("Later starts cannot reach this window: %s", qPrintable(m_server->errorString()));
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
            // A caller that never asks is not kept.
            QTimer::singleShot(handOverPatience, socket, &QLocalSocket::abort);
        }
    });
    return true;
}

void StoreOwner::answer(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > longestMessage)
            socket->abort();
        return;
    }
    if (socket->readLine(longestMessage + 1) != comeForwardRequest || !m_window) {
        socket->abort();
        return;
    }
    bringWindowForward(m_window);
    socket->write(cameForwardAnswer);
    socket->disconnectFromServer();
}

QCoro::Task<bool> askOwnerToComeForward(QString storeFolder, std::chrono::milliseconds patience)
{
    const QString name = handOverServerName(storeFolder);
    const QDeadlineTimer deadline(patience);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.setSocketOptions(socketOptions);
        socket.connectToServer(name);
        if (socket.state() == QLocalSocket::ConnectingState) {
            auto connecting = qCoro(&socket, &QLocalSocket::connected, remaining(deadline));
            co_await connecting;
        }
        if (socket.state() == QLocalSocket::ConnectedState) {
            socket.write(comeForwardRequest);
            QByteArray answer;
            while (!answer.contains('\n') && answer.size() <= longestMessage && !deadline.hasExpired()) {
                if (socket.bytesAvailable() == 0) {
                    if (socket.state() != QLocalSocket::ConnectedState)
                        break;
                    auto reading = qCoro(&socket, &QLocalSocket::readyRead, remaining(deadline));
                    co_await reading;
                }
                answer += socket.read(longestMessage + 1 - answer.size());
            }
            co_return answer == cameForwardAnswer;
        }
        auto pause = QCoro::sleepFor(listenerRetry);
        co_await pause;
    }
    co_return false;
}

QCoro::Task<int> handOverToOwner(QString storeFolder)
{
    QCoro::Task<bool> asking = askOwnerToComeForward(storeFolder);
    if (co_await asking) {
        markStartUp("handed over to the open window");
        co_return 0;
    }
    markStartUp("no answer from the open window");
    // The user's own choice of language is read by the program that owns
    // the store; this start speaks the system's.
    QCoro::Task<> loading = Translations::load(Translations::systemLanguage());
    co_await loading;
    QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(), tr("Kestrum is already open."),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("alreadyOpenMessage"));
    // Closing it is not the end of a session that quits with status 0: the
    // exit status is this start's to give.
    box.setAttribute(Qt::WA_QuitOnClose, false);
    box.open();
    auto closed = qCoro(&box, &QDialog::finished);
    co_await closed;
    co_return 1;
}

} // namespace kestrum
