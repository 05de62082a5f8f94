// The file store's reads: a document's file opened only when it is a
// regular file within the size limit, read whole or in pieces, and a damaged
// one kept aside. Internal to the file store.
#pragma once

#include "core/file_store.h"

#include <QFile>
#include <QString>

namespace kestrum::file_store_detail {

// Opens the file for reading when it is a regular file. The state is Missing
// or Unreadable when it fails.
DocumentRead::State openRegularFile(const QString &path, QFile &file);

} // namespace kestrum::file_store_detail
