// A small definition shaped like the shop's: customers; accounts numbered
// "ACC-" that refer to a customer; payments numbered "RCPT-" that belong
// to their account. Enough for store tests, without the installment rules.
#pragma once

#include "core/definition/app_definition.h"

namespace kestrum {

// A fresh copy that a test may change (mark a field required, drop the
// sample-data hook). The store keeps a reference: keep the copy alive.
AppDefinition makeTestDefinition();

// One shared instance for tests that do not change it.
const AppDefinition &testDefinition();

} // namespace kestrum
