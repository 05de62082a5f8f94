// The platform keychain behind SecureSettings. Every job uses the same
// service name and options, and every job has a time-out unless its caller
// waits for the answer itself: a locked keyring can keep a job waiting for
// its password indefinitely.
#include "core/secure_settings.h"

#include <QPointer>

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <chrono>
#include <stdexcept>

namespace kestrum {

namespace {

const QString serviceName = QStringLiteral("tolvern.kestrum");
constexpr std::chrono::milliseconds jobTimeout{5000};

// The one set of options of every job. Secrets never fall back to a
// plain-text file when no keychain is available.
void configure(QKeychain::Job &job, const QString &key)
{
    job.setKey(key);
    job.setInsecureFallback(false);
    job.setAutoDelete(false);
}

// How long a job may take: the time-out, or as long as the keychain takes
// to answer.
enum class Waiting { timeOut, forTheAnswer };

// Runs the job; false when it did not finish within the time-out. A job
// that timed out deletes itself whenever it ends; a finished one is the
// caller's to delete.
QCoro::Task<bool> runJob(QKeychain::Job *job, Waiting waiting)
{
    if (waiting == Waiting::forTheAnswer) {
        auto finished = qCoro(job, &QKeychain::Job::finished);
        job->start();
        co_await std::move(finished);
        co_return true;
    }
    QPointer<QKeychain::Job> guard(job);
    // Connect before starting, so a quick finish is not missed.
    auto finished = qCoro(job, &QKeychain::Job::finished, jobTimeout);
    job->start();
    const auto outcome = co_await std::move(finished);
    if (!outcome) {
        if (guard)
            guard->setAutoDelete(true);
        co_return false;
    }
    co_return true;
}

QString jobFailure(const QKeychain::Job &job)
{
    const QString detail = job.errorString();
    return detail.isEmpty() ? QStringLiteral("secure storage error %1").arg(int(job.error())) : detail;
}

class KeychainSettings final : public SecureSettings {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_return co_await readWaiting(std::move(key), Waiting::timeOut);
    }

    QCoro::Task<std::optional<QString>> readWhenAnswered(QString key) override
    {
        co_return co_await readWaiting(std::move(key), Waiting::forTheAnswer);
    }

    QCoro::Task<> write(QString key, QString value) override
    {
        co_await writeWaiting(std::move(key), std::move(value), Waiting::timeOut);
    }

    QCoro::Task<> writeWhenAnswered(QString key, QString value) override
    {
        co_await writeWaiting(std::move(key), std::move(value), Waiting::forTheAnswer);
    }

    QCoro::Task<> remove(QString key) override
    {
        auto *job = new QKeychain::DeletePasswordJob(serviceName);
        configure(*job, key);
        if (!co_await runJob(job, Waiting::timeOut))
            throw std::runtime_error("secure storage did not answer in time");
        // Removing what is not there leaves the storage as wanted.
        const bool failed = job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound;
        const QString failure = failed ? jobFailure(*job) : QString();
        job->deleteLater();
        if (failed)
            throw std::runtime_error(failure.toStdString());
    }

private:
    static QCoro::Task<std::optional<QString>> readWaiting(QString key, Waiting waiting)
    {
        auto *job = new QKeychain::ReadPasswordJob(serviceName);
        configure(*job, key);
        if (!co_await runJob(job, waiting))
            co_return std::nullopt;
        std::optional<QString> text;
        if (job->error() == QKeychain::NoError)
            text = job->textData();
        job->deleteLater();
        co_return text;
    }

    static QCoro::Task<> writeWaiting(QString key, QString value, Waiting waiting)
    {
        auto *job = new QKeychain::WritePasswordJob(serviceName);
        configure(*job, key);
        job->setTextData(value);
        if (!co_await runJob(job, waiting))
            throw std::runtime_error("secure storage did not answer in time");
        const bool failed = job->error() != QKeychain::NoError;
        const QString failure = failed ? jobFailure(*job) : QString();
        job->deleteLater();
        if (failed)
            throw std::runtime_error(failure.toStdString());
    }
};

} // namespace

std::shared_ptr<SecureSettings> makeKeychainSettings()
{
    return std::make_shared<KeychainSettings>();
}

} // namespace kestrum
