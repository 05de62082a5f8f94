// The installment shop's definition: its three tables with their fields,
// computed values, schedule, action, documents, status chip and reminder,
// and the dashboard's cards and lists and the four reports.
#pragma once

#include "core/definition/app_definition.h"

namespace kestrum {

// The one shared instance, made on first use and never changed.
const AppDefinition &installmentAppDefinition();

} // namespace kestrum
