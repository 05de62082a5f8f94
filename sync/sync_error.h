// The failure of sync meant for the user: an English phrase with its
// arguments, translated where it is shown.
#pragma once

#include "core/user_error.h"

#include <stdexcept>

namespace kestrum {

class SyncError : public UserError {
public:
    using UserError::UserError;
};

// A run that stopped because sync was turned off or set up again while it
// waited: it saves nothing and reports nothing.
class SyncRunAbandoned : public std::runtime_error {
public:
    SyncRunAbandoned() : std::runtime_error("sync run abandoned") {}
};

} // namespace kestrum
