// A plug-in library that only records that it was registered.
#include "engine_embedding.h"
#include "standin_log.h"

#include <cstdio>

namespace {

// Logs "given" or "none" instead of the pointer, whose value would change from run to run.
void recordRegistration(const char *plugin, EnginePluginRegistrarRef registrar)
{
    char line[160];
    std::snprintf(line, sizeof line, "plugin %s registrar=%s", plugin, registrar ? "given" : "none");
    standinLog(line);
}

} // namespace

#if defined(PLUGIN_secure_storage)
// The build defines one PLUGIN_ macro for each library, so this one source yields several
// plug-ins, each with just its own registration function.
void SecureStoragePluginRegisterWithRegistrar(EnginePluginRegistrarRef registrar)
{
    recordRegistration("SecureStoragePlugin", registrar);
}
#elif defined(PLUGIN_printing)
void PrintingPluginRegisterWithRegistrar(EnginePluginRegistrarRef registrar)
{
    recordRegistration("PrintingPlugin", registrar);
}
#elif defined(PLUGIN_url_launcher)
void UrlLauncherPluginRegisterWithRegistrar(EnginePluginRegistrarRef registrar)
{
    recordRegistration("UrlLauncherPlugin", registrar);
}
#endif
