// The one attach table: every module and plug-in of the world layer in
// start-up order, run between EngineInit and EngineOpen. The order fixes
// each object type's extension order, hence the order of sub-chunks in
// written files and of post-read callbacks, so the application, the tools,
// the tests and the fuzz targets all attach through this table.
#pragma once

#include <cstdint>

struct PluginAttachEntry {
  const char* name;
  int32_t (*attach)();
};

// The table and its length.
const PluginAttachEntry* PluginAttachTable(int32_t* count);

// Runs the table in order and stops at the first entry that fails: 1 when
// every entry attached, 0 otherwise (registrations made before the failure
// stay until EngineTerm).
int32_t EngineAttachPlugins();
