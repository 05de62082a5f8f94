// The toolkit's open and save dialogs as the program's file dialogs.
#pragma once

#include "exchange/files/file_dialogs.h"

namespace kestrum {

class SystemFileDialogs : public FileDialogBinding {
public:
    QCoro::Task<std::optional<QString>> chooseOpenPath(QStringList extensions) override;
    QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName) override;
};

// Installs the toolkit's dialogs unless another binding is installed.
void installSystemFileDialogs();

} // namespace kestrum
