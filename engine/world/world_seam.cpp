// The driver seam's table and its do-nothing defaults.
#include "engine/world/world_seam.h"

namespace {

WorldDriverSeam g_seam;

}  // namespace

void WorldSetDriverSeam(const WorldDriverSeam* seam) { g_seam = seam != nullptr ? *seam : WorldDriverSeam(); }

const WorldDriverSeam* WorldGetDriverSeam() { return &g_seam; }
