// The failure of reading an import file: one fixed English sentence that the
// import action shows as it is, in every language.
#pragma once

#include "core/user_error.h"

namespace kestrum {

class ImportError : public UserError {
public:
    explicit ImportError(const QString &message) : UserError(UserText::verbatim(message)) {}
};

} // namespace kestrum
