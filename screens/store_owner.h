// One program per store folder. The first start owns the folder and
// answers later starts by bringing its window forward; a later start asks
// the owner to do so and ends before it opens a window of its own.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QWidget;

namespace kestrum {

class StoreFolderLock;

// How long a later start waits for the owner: an owner that is still
// building its window answers well within it, a hung one never does.
inline constexpr std::chrono::milliseconds handOverPatience{3000};

// The local socket through which the owner of a store folder answers: named
// for the folder and the user, so that other shops and other users on the
// machine never reach it.
QString handOverServerName(const QString &storeFolder);

// Un-minimizes the window, shows it, raises it and asks the window system
// to make it the active one.
void bringWindowForward(QWidget *window);

class StoreOwner : public QObject {
    Q_OBJECT
public:
    ~StoreOwner() override;

    // Owns the store folder from here to the end of the process; null when
    // a live program owns it. A folder nobody can own (a read-only place)
    // is used without the lock, as before there was one.
    static StoreOwner *take(const QString &storeFolder, QObject *parent = nullptr);

    // From now on answers each later start by bringing the window forward.
    // False when nothing can listen (the later start then says so).
    bool answerLaterStarts(QWidget *window);

private:
    StoreOwner(QString storeFolder, std::unique_ptr<StoreFolderLock> lock, QObject *parent);
    void answer(QLocalSocket *socket);

    QString m_storeFolder;
    std::unique_ptr<StoreFolderLock> m_lock;
    QLocalServer *m_server = nullptr;
    QPointer<QWidget> m_window;
};

// A later start's question: true when the owner answered that its window
// came forward within the patience.
QCoro::Task<bool> askOwnerToComeForward(QString storeFolder, std::chrono::milliseconds patience = handOverPatience);

// A later start: asks the owner, and without an answer tells the user in
// the system's language that the program is already open. The program's
// exit status: 0 when the owner came forward, 1 otherwise.
QCoro::Task<int> handOverToOwner(QString storeFolder);

} // namespace kestrum
