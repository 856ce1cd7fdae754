// Light indexes, the light extension and the lighting callbacks.
#include "engine/d3d8/d3d8_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_device_cache.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/world.h"

namespace {

// The widest cone Direct3D accepts for a spot light, in radians.
constexpr float kPi = 3.14159265358979323846f;

// Where the extension lies inside a light; negative until D3D8LightExtensionAttach has registered
// it, and D3D8LightGetExtension returns null till then.
int32_t g_offset = -1;

// State shared by all the lighting code. The setup functions append Direct3D light indexes to
// `enabled`; D3D8LightsEnable compares that list with `previous`, switches the device's lights and
// leaves `enabled` empty for the next object. The two D3DLIGHT8 members are templates, of which a
// setup overwrites only the fields that differ between lights.
struct LightingState {
  std::vector<int32_t> freeIndexes;
  int32_t nextIndex = 0;
  std::vector<DWORD> enabled;   // this object's
  std::vector<DWORD> previous;  // the previous object's
  uint32_t maxActive = 0;       // 0: no limit
  D3DCOLORVALUE ambient{0.0f, 0.0f, 0.0f, 1.0f};
  D3DLIGHT8 directional;
  D3DLIGHT8 local;
};
LightingState g_state;

// Sets the fields the setup functions never write, so specular and ambient stay black and the
// falloff stays 1 for every light.
void ResetTemplates() {
  const D3DCOLORVALUE black{0.0f, 0.0f, 0.0f, 1.0f};
  g_state.directional = D3DLIGHT8();
  g_state.directional.Type = D3DLIGHT_DIRECTIONAL;
  g_state.directional.Specular = black;
  g_state.directional.Ambient = black;
  g_state.local = D3DLIGHT8();
  g_state.local.Specular = black;
  g_state.local.Ambient = black;
  g_state.local.Falloff = 1.0f;
}

void* Construct(void* object, int32_t offset, int32_t) {
  auto* ext = reinterpret_cast<D3D8LightExtension*>(static_cast<char*>(object) + offset);
  *ext = D3D8LightExtension{-1, 1.0f, 0.0f, 5.0f};
  return object;
}

void* Destruct(void* object, int32_t offset, int32_t) {
  auto* ext = reinterpret_cast<D3D8LightExtension*>(static_cast<char*>(object) + offset);
  // Only a light that was set up at least once owns an index to hand back.
  if (ext->index >= 0) g_state.freeIndexes.push_back(ext->index);
  ext->index = -1;
  return object;
}

// A copy is a light of its own: sharing the source's Direct3D index would
// make the two lights overwrite each other and hand the index back twice.
void* Copy(void* destination, const void* source, int32_t offset, int32_t) {
  auto* to = reinterpret_cast<D3D8LightExtension*>(static_cast<char*>(destination) + offset);
  const auto* from = reinterpret_cast<const D3D8LightExtension*>(static_cast<const char*>(source) + offset);
  to->index = -1;
  to->constantAttenuation = from->constantAttenuation;
  to->linearAttenuation = from->linearAttenuation;
  to->quadraticAttenuation = from->quadraticAttenuation;
  return destination;
}

// Gives a light its Direct3D index on first use and the same one from then on. Returned indexes
// are used before new ones, which keeps the numbers low: with 0, 1 and 2 in use, destroying the
// light of 1 gives 1 to the next new light.
int32_t IndexOf(Light* light) {
  D3D8LightExtension* ext = D3D8LightGetExtension(light);
  if (ext == nullptr) return -1;
  if (ext->index < 0) {
    if (!g_state.freeIndexes.empty()) {
      ext->index = g_state.freeIndexes.back();
      g_state.freeIndexes.pop_back();
    } else {
      ext->index = g_state.nextIndex++;
    }
  }
  return ext->index;
}

const Matrix* LightMatrix(Light* light) {
  return light->object.frame != nullptr ? FrameGetWorldMatrix(light->object.frame) : nullptr;
}

D3DCOLORVALUE ColourOf(const Light* light) {
  return D3DCOLORVALUE{light->color.red, light->color.green, light->color.blue, 1.0f};
}

Light* LightOfWorldLink(RingLink* link) { return RingOwner<Light>(link, offsetof(Light, worldLink)); }

void AddAmbient(const Light* light) {
  g_state.ambient.r += light->color.red;
  g_state.ambient.g += light->color.green;
  g_state.ambient.b += light->color.blue;
}

// Ambient lights are summed between BeginAmbient and EndAmbient, so a sum must be closed before
// the next object starts its own.
void BeginAmbient() { g_state.ambient = D3DCOLORVALUE{0.0f, 0.0f, 0.0f, 1.0f}; }

void EndAmbient(bool used) {
  D3D8SetAmbientColour(g_state.ambient);
  D3D8RenderStateSet(D3DRS_AMBIENT, used ? 0xFFFFFFFFu : 0u);
}

// Sets up the lights tied to one sector that carry `flag`. With `reach` only lights whose sphere
// overlaps it are taken; without it every tied light is a candidate.
bool SetUpSectorLights(WorldSector* sector, uint8_t flag, const Sphere* reach, uint16_t stamp) {
  bool used = false;
  for (RingLink* link = sector->lightTies.next; link != &sector->lightTies; link = link->next) {
    auto* tie = RingOwner<SectorTie>(link, offsetof(SectorTie, sectorLink));
    auto* light = static_cast<Light*>(tie->object);
    if ((light->object.header.flags & flag) == 0 || light->lightFrame == stamp) continue;
    // Stamped before the reach test, so a light tied to several sectors is handled once per
    // object, and one found too far away is not measured again.
    light->lightFrame = stamp;
    if (reach != nullptr) {
      const Matrix* m = LightMatrix(light);
      if (m == nullptr) continue;
      const float dx = m->pos.x - reach->center.x, dy = m->pos.y - reach->center.y, dz = m->pos.z - reach->center.z;
      const float sum = light->radius + reach->radius;
      // Squares are compared to avoid a root. Radii 3 and 2 at a distance of 5 give 25 > 25, which
      // is false, so spheres that merely touch do not count. Written as a negation, the test also
      // drops a light whose position is NaN.
      if (!(sum * sum > dx * dx + dy * dy + dz * dz)) continue;
    }
    if (D3D8LocalLightSetup(light) != 0) used = true;
  }
  return used;
}

uint16_t NextStamp() {
  // The stamp is raised once per object, which makes the marks left on lights by the object before
  // it out of date without clearing them.
  uint16_t* stamp = LightGetLightingStamp();
  if (stamp == nullptr) return 0;
  return ++*stamp;
}

}  // namespace

int32_t D3D8LightExtensionAttach() {
  g_offset = LightRegisterPlugin(sizeof(D3D8LightExtension), kPluginD3D8LightExtension, Construct, Destruct, Copy);
  return g_offset >= 0 ? 1 : 0;
}

D3D8LightExtension* D3D8LightGetExtension(Light* light) {
  if (g_offset < 0 || light == nullptr) return nullptr;
  return reinterpret_cast<D3D8LightExtension*>(reinterpret_cast<char*>(light) + g_offset);
}

int32_t D3D8LightingOpen() {
  g_state.freeIndexes.clear();
  g_state.freeIndexes.shrink_to_fit();
  g_state.nextIndex = 0;
  g_state.enabled.clear();
  g_state.previous.clear();
  g_state.maxActive = D3D8GetDeviceCaps().MaxActiveLights;
  g_state.ambient = D3DCOLORVALUE{0.0f, 0.0f, 0.0f, 1.0f};
  ResetTemplates();
  return 1;
}

int32_t D3D8LightingClose() {
  g_state.freeIndexes.clear();
  g_state.freeIndexes.shrink_to_fit();
  g_state.enabled = std::vector<DWORD>();
  g_state.previous = std::vector<DWORD>();
  return 1;
}

// The light shines along its frame's `at` axis. The index is appended only after the light is
// written, and 1 is returned exactly when that happens.
int32_t D3D8DirectionalLightSetup(Light* light) {
  const Matrix* m = LightMatrix(light);
  const int32_t index = IndexOf(light);
  if (m == nullptr || index < 0) return 0;
  g_state.directional.Diffuse = ColourOf(light);
  g_state.directional.Direction = D3DVECTOR{m->at.x, m->at.y, m->at.z};
  D3D8SetLightCached(static_cast<DWORD>(index), g_state.directional);
  g_state.enabled.push_back(static_cast<DWORD>(index));
  return 1;
}

int32_t D3D8LocalLightSetup(Light* light) {
  const float radius = light->radius;
  // The radius is divided by below, so zero and NaN are turned away first.
  if (radius == 0.0f || std::isnan(radius)) return 0;
  const uint8_t type = light->object.header.subType;
  if (type != kLightPoint && type != kLightSpot && type != kLightSoftSpot) return 0;
  const Matrix* m = LightMatrix(light);
  const D3D8LightExtension* ext = D3D8LightGetExtension(light);
  // Checked before IndexOf, so a light that cannot be set up takes no index.
  if (m == nullptr || ext == nullptr) return 0;
  const int32_t index = IndexOf(light);
  D3DLIGHT8& t = g_state.local;
  t.Diffuse = ColourOf(light);
  t.Position = D3DVECTOR{m->pos.x, m->pos.y, m->pos.z};
  t.Range = radius;
  t.Attenuation0 = ext->constantAttenuation;
  // Dividing by the radius makes the factors independent of the light's size. With the default 1,
  // 0, 5 and a radius of 10, Attenuation2 is 0.05: the light is at 1 / 6 of its strength at
  // distance 10 and at 1 / 2.25 at distance 5.
  t.Attenuation1 = ext->linearAttenuation / radius;
  t.Attenuation2 = ext->quadraticAttenuation / (radius * radius);
  if (type == kLightPoint) {
    t.Type = D3DLIGHT_POINT;
    // The template is shared with spot lights, so what the last one left has to be cleared.
    t.Direction = D3DVECTOR{0.0f, 0.0f, 0.0f};
    t.Theta = t.Phi = 0.0f;
  } else {
    t.Type = D3DLIGHT_SPOT;
    t.Direction = D3DVECTOR{m->at.x, m->at.y, m->at.z};
    // Direct3D takes no cone wider than a half space: a wider one is
    // refused outright, which would leave the light out.
    t.Phi = std::min(2.0f * LightGetConeAngle(light), kPi);
    if (type == kLightSpot) {
      // Equal angles give a cone with a hard edge. A cone angle of 1 gives Phi 2 and Theta 2; an
      // angle of 2 is cut from 4 to pi, and Theta ends just below it.
      t.Theta = t.Phi < kPi ? t.Phi : t.Phi - 0.001f;
    } else {
      t.Theta = 0.0f;
    }
  }
  D3D8SetLightCached(static_cast<DWORD>(index), t);
  g_state.enabled.push_back(static_cast<DWORD>(index));
  return 1;
}

// Global lights are either directional, each taking a device light, or counted as ambient and
// summed into one colour. The result is true if any light contributed, ambient ones included.
bool D3D8GlobalLightsSetup(uint32_t mask) {
  BeginAmbient();
  bool used = false;
  World* world = WorldGetCurrent();
  if (world != nullptr) {
    for (RingLink* link = world->globalLights.next; link != &world->globalLights; link = link->next) {
      Light* light = LightOfWorldLink(link);
      if ((light->object.header.flags & mask) == 0) continue;
      if (light->object.header.subType == kLightDirectional) {
        if (D3D8DirectionalLightSetup(light) != 0) used = true;
      } else {
        AddAmbient(light);
        used = true;
      }
    }
  }
  EndAmbient(used);
  return used;
}

void D3D8LightsEnable(bool found) {
  if (!found) {
    // `previous` is left alone: those lights are still enabled on the device, and the next lit
    // object has to know of them to switch them off.
    D3D8RenderStateSet(D3DRS_LIGHTING, 0);
    return;
  }
  std::vector<DWORD>& now = g_state.enabled;
  // The first lights found win. Both lighting callbacks add directional lights before sector
  // lights, so it is the sector lights that are dropped first.
  if (g_state.maxActive != 0 && now.size() > g_state.maxActive) now.resize(g_state.maxActive);
  for (DWORD index : g_state.previous) {
    // Old lights go off before new ones come on, so the device does not pass its limit in between.
    // From 0, 1, 2 to 1, 3, lights 0 and 2 are disabled, then 1 and 3 enabled.
    if (std::find(now.begin(), now.end(), index) == now.end()) D3D8LightEnableCached(index, FALSE);
  }
  for (DWORD index : now) D3D8LightEnableCached(index, TRUE);
  if (!now.empty()) {
    // Swapping hands this object's list on and keeps both allocations for reuse; the clear below
    // then empties the older one.
    std::swap(now, g_state.previous);
  } else {
    g_state.previous.clear();
  }
  now.clear();
  D3D8RenderStateSet(D3DRS_LIGHTING, 1);
}

void D3D8AtomicLightingSetup(Atomic* atomic) {
  const Geometry* geometry = atomic->geometry;
  World* world = WorldGetCurrent();
  if (geometry == nullptr || (geometry->flags & kGeometryLight) == 0 || world == nullptr) {
    D3D8LightsEnable(false);
    return;
  }
  const bool normals = (geometry->flags & kGeometryNormals) != 0;
  BeginAmbient();
  bool used = false;
  for (RingLink* link = world->globalLights.next; link != &world->globalLights; link = link->next) {
    Light* light = LightOfWorldLink(link);
    // Bit 1 marks lights for atomics; the world sector setup asks for bit 2.
    if ((light->object.header.flags & 1) == 0) continue;
    if (light->object.header.subType == kLightDirectional) {
      // Without normals Direct3D cannot work out a direction-dependent light, so such geometry
      // gets the ambient sum alone.
      if (normals && D3D8DirectionalLightSetup(light) != 0) used = true;
    } else {
      AddAmbient(light);
      used = true;
    }
  }
  EndAmbient(used);
  if (normals) {
    const uint16_t stamp = NextStamp();
    const Sphere* sphere = AtomicGetWorldBoundingSphere(atomic);
    // An atomic may stand in several sectors, so each one's lights are gathered under the same
    // stamp. A null link ends the walk as the ring's head does.
    for (RingLink* link = atomic->sectorLinks.next; link != nullptr && link != &atomic->sectorLinks;
         link = link->next) {
      auto* tie = RingOwner<SectorTie>(link, offsetof(SectorTie, objectLink));
      if (SetUpSectorLights(tie->sector, 1, sphere, stamp)) used = true;
    }
  }
  D3D8LightsEnable(used);
}

void D3D8WorldSectorLightingSetup(WorldSector* sector) {
  World* world = WorldGetCurrent();
  if (world == nullptr || (world->flags & kGeometryLight) == 0) {
    D3D8LightsEnable(false);
    return;
  }
  bool used = D3D8GlobalLightsSetup(2);
  const uint16_t stamp = NextStamp();
  // No sphere is passed: being tied to the sector is enough for a light to count.
  if (SetUpSectorLights(sector, 2, nullptr, stamp)) used = true;
  D3D8LightsEnable(used);
}

// A reference to the running sum, so its value changes as soon as the next object's ambient is
// begun.
const D3DCOLORVALUE& D3D8LightingAmbientColour() { return g_state.ambient; }
