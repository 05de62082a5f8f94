// The application library's entry point: builds the process-wide objects,
// starts loading the store without waiting, and shows the root window.
#include "screens/app_main.h"

#include "core/file_store.h"
#include "core/process_entries.h"
#include "core/record_store.h"
#include "core/start_up.h"
#include "core/start_up_marks.h"
#include "domain/installment_definition.h"
#include "exchange/document_printing.h"
#include "screens/record_editor_opening.h"
#include "screens/root_app.h"
#include "screens/start_up_probe.h"
#include "screens/store_owner.h"
#include "screens/system_file_dialogs.h"
#include "screens/system_print_binding.h"
#include "sync/sync_service.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace kestrum {

namespace {

QCoro::Task<> endWithHandOver(QString storeFolder)
{
    QCoro::Task<int> handingOver = handOverToOwner(storeFolder);
    QCoreApplication::exit(co_await handingOver);
}

} // namespace

bool launchApplication()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    // The store folder lies under the per-user data folder of this
    // organisation and application.
    QCoreApplication::setOrganizationName(QStringLiteral("tolvern"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrum"));

    // Every process-wide entry, before anything reads or writes the store
    // folder, so that the start-up probe sees each step.
    ProcessEntries entries;
    entries.syncFactory = installSyncService;
    entries.startUpSteps = installStartUpSteps;
    entries.startUpProbe = installStartUpProbe;
    entries.recordForm = installRecordFormHook;
    entries.print = installPrintHook;
    entries.fileDialogs = installSystemFileDialogs;
    entries.printBinding = installSystemPrintBinding;
    installProcessEntries(entries);
    const AppDefinition &definition = installmentAppDefinition();
    // One program per shop: nothing of the store folder is read or written,
    // and no change of several documents left there half-done is finished,
    // before this program owns the folder. A second program on it would
    // write over what the first saves; a later start hands over instead.
    const QString storeFolder = FileStore(definition.productKey).folderPath();
    StoreOwner *owner = StoreOwner::take(storeFolder, qApp);
    if (!owner) {
        // Inside the event loop, whose exit status the program ends with.
        QTimer::singleShot(0, qApp, [storeFolder] { endWithHandOver(storeFolder); });
        return true;
    }
    auto *store = new RecordStore(definition, qApp);
    entries.startUpProbe(*store);
    // Runs on its own; the root shows a progress indicator until it loads.
    startUp(*store);

    auto *root = new RootApp(*store);
    markStartUp("window built");
    root->setAttribute(Qt::WA_DeleteOnClose);
    owner->answerLaterStarts(root);
    root->show();
    markStartUp("window shown");
    return root->isVisible() || QGuiApplication::platformName() == QLatin1String("offscreen");
}

} // namespace kestrum

extern "C" Q_DECL_EXPORT bool kestrum_app_main()
{
    return kestrum::launchApplication();
}
