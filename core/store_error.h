// The failure of a store operation that a user reads (a required field left
// empty, a record still in use, changes that could not be written).
#pragma once

#include "core/user_error.h"

namespace kestrum {

class StoreError : public UserError {
public:
    using UserError::UserError;
};

} // namespace kestrum
