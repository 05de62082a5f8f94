/*
 * Sets up a RecordStore on a throwaway directory for each TempStore and runs store coroutines to
 * an end. The constructor resets the process-wide translation state, installs its own settings and
 * locale, and only then builds the store and moves its files below the temporary base. The file
 * helpers build their paths from the same base and the store's folder name.
 */
#include "support/temp_store.h"

#include "core/translations.h"
#include "core/user_error.h"
#include "support/memory_secure_settings.h"
#include "support/translations_access.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>

#include <stdexcept>

namespace kestrum {

void useTemporaryBase(FileStore &files, const QTemporaryDir &base)
{
    files.setBaseDirectory(base.path());
}

TempStore::TempStore(const AppDefinition &definition)
    : secureSettings(std::make_shared<MemorySecureSettings>())
{
    if (!m_base.isValid())
        throw std::runtime_error("no temporary directory");
    // Drops the secure settings an earlier TempStore left in the singleton; replacing the factory
    // alone would not clear them.
    TranslationsAccess::reset();
    // The lambda owns a share, so the settings live as long as the factory stays installed, even
    // past this object.
    Translations::secureSettingsFactory() = [settings = secureSettings]() -> std::shared_ptr<SecureSettings> {
        return settings;
    };
    Translations::preferredLocales() = [] { return QStringList{QStringLiteral("en-GB")}; };
    m_store = std::make_unique<RecordStore>(definition);
    useTemporaryBase(m_store->fileStore(), m_base);
}

TempStore::~TempStore() = default;

QString TempStore::folder() const
{
    return m_base.path() + QLatin1Char('/') + m_store->fileStore().folderName();
}

QString TempStore::filePath(const QString &documentName) const
{
    return folder() + QLatin1Char('/') + documentName + QStringLiteral(".json");
}

void TempStore::writeFile(const QString &documentName, const QByteArray &bytes) const
{
    QDir().mkpath(folder());
    QFile file(filePath(documentName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("could not write a test file");
}

std::optional<QByteArray> TempStore::readFile(const QString &documentName) const
{
    QFile file(filePath(documentName));
    // A missing file gives nullopt and an empty one an empty array, so tests can tell them apart.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QStringList TempStore::files() const
{
    return QDir(folder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

std::exception_ptr runTask(QCoro::Task<> task)
{
    std::exception_ptr error;
    // The task is a parameter, so it moves into the coroutine's frame. The reference to error
    // stays valid because waitFor returns only once guarded has finished.
    auto guarded = [](QCoro::Task<> inner, std::exception_ptr &out) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            out = std::current_exception();
        }
    };
    QCoro::waitFor(guarded(std::move(task), error));
    return error;
}

QString messageOf(const std::exception_ptr &error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        return userMessage(failure);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace kestrum
