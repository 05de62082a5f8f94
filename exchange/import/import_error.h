// The failure of reading an import file: a fixed English sentence, shown
// translated by the import action.
#pragma once

#include "core/user_error.h"

namespace kestrum {

class ImportError : public UserError {
public:
    using UserError::UserError;
};

} // namespace kestrum
