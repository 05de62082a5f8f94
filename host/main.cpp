// The kestrum program: a thin host that starts the toolkit, loads the
// application library from data/ beside itself and runs until the window
// closes.
#include "host/host_loader.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // The command-line arguments are handed to nobody: the application's
    // entry point takes none.
    QString error;
    const auto result = kestrum::host::startApplication(QCoreApplication::applicationDirPath(), &error);
    if (result != kestrum::host::StartResult::Started) {
        std::fprintf(stderr, "kestrum: %s\n", qPrintable(error));
        return 1;
    }
    return application.exec() == 0 ? 0 : 1;
}
