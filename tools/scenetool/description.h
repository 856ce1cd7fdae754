// Scene descriptions: the text a scene or model file is built from. One
// statement a line, `#` starts a comment, words are split by blanks, paths
// are relative to the description, names have at most 31 characters. The
// first statement is `scene` or `model` (a model is exactly one clump).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/scenetool/obj_mesh.h"

namespace scene {

// translate X Y Z, rotate AX AY AZ DEG, scale X Y Z, in the order written.
struct TransformStep {
  enum Kind { kTranslate, kRotate, kScale } kind;
  float values[4];
};
using Transform = std::vector<TransformStep>;

struct TextureDecl {
  std::string name, file;  // file empty: the texture is only named
  int filter = 1, addressU = 1, addressV = 1;
  int line = 0;
};

// `userdata NAME int|float|string VALUE...`: an array on the material,
// frame or atomic (its geometry) of the statement just above.
struct UserDataDecl {
  std::string name;
  int type = 1;  // 1 integers, 2 floats, 3 strings
  std::vector<std::string> values;
  int line = 0;
};

// `uvanim NAME affine|param [duration D]`, then `node 0|1|none` lines each
// followed by its `key T V1 V2 V3 V4 V5 V6` lines, then `end`: a UV
// animation of the scene's dictionary. A node drives the material's UV
// matrix 0 or 1 (or none); its keys are in time order from 0.
struct UVKeyDecl {
  float time = 0;
  float values[6] = {};
  int line = 0;
};

struct UVNodeDecl {
  uint32_t matrix = 0;  // 2: none
  std::vector<UVKeyDecl> keys;
  int line = 0;
};

struct UVAnimDecl {
  std::string name;
  bool param = false;
  float duration = 1;
  std::vector<UVNodeDecl> nodes;
  int line = 0;
};

struct MaterialDecl {
  std::string name, texture;
  std::vector<std::string> uvAnims;  // `uvanim A` options, slot by slot
  int effect = 0;  // `effect T`: the material effect type (0: none)
  int dualSource = 5, dualDestination = 6;  // `blend S D` of a dual texture effect
  std::string dualTexture;  // `dual T`
  std::string bumpTexture;  // `bump T C` of effect 1 or 3
  float bumpCoefficient = 0;
  std::string envTexture;  // `env T C F` of effect 2 or 3
  float envCoefficient = 0;
  int envFrameBufferAlpha = 0;
  uint8_t color[4] = {255, 255, 255, 255};
  float surface[3] = {1, 1, 1};  // ambient, specular, diffuse
  std::vector<UserDataDecl> userData;
  int line = 0;
};

struct MeshDecl {
  std::string obj, material;
  int line = 0;
};

// Format bits the statements set: strips 0, lit 5, modulate 6.
enum : uint32_t { kFormatStrips = 1, kFormatLit = 0x20, kFormatModulate = 0x40 };

struct WorldDecl {
  bool present = false;
  int sectorTriangles = 1024;
  uint32_t format = 0;
  bool effects = false;  // `effects`: every sector drawn through the material effects
  std::vector<MeshDecl> meshes;
  int line = 0;
};

struct FrameDecl {
  std::string name, parent;
  Transform transform;
  int line = 0;
  std::vector<UserDataDecl> userData;
};

struct AtomicDecl {
  std::string frame, obj, material;
  int flags = 5;
  uint32_t format = 0;
  bool effects = false;  // `effects`: drawn through the material effects
  std::vector<UserDataDecl> userData;  // an atomic with some gets a geometry of its own
  int line = 0;
};

struct LightDecl {
  std::string frame;
  int type = 0;
  float color[3] = {1, 1, 1};
  float radius = 0;
  bool hasCone = false;
  float coneDegrees = 0;
  int flags = 3;
  int line = 0;
};

struct CameraDecl {
  std::string frame;
  bool hasWindow = false, hasOffset = false, hasNear = false, hasFar = false, hasFog = false, parallel = false;
  float window[2] = {}, offset[2] = {}, nearClip = 0, farClip = 0, fog = 0;
  int line = 0;
};

struct ClumpDecl {
  std::string name;
  std::vector<FrameDecl> frames;
  std::vector<AtomicDecl> atomics;
  std::vector<LightDecl> lights;
  std::vector<CameraDecl> cameras;
  int line = 0;
};

struct InstanceDecl {
  std::string clump;
  Transform transform;
  int line = 0;
};

struct Description {
  std::string path;    // the description's own
  std::string folder;  // where its relative paths start, with a final '/' (or empty)
  bool model = false;
  std::vector<TextureDecl> textures;
  std::vector<std::pair<std::string, int>> dictionaries;  // file, line
  std::vector<UVAnimDecl> uvAnims;
  std::vector<MaterialDecl> materials;
  WorldDecl world;
  std::vector<ClumpDecl> clumps;
  std::vector<InstanceDecl> instances;
};

bool ParseDescription(const std::string& text, const std::string& path, Description* out, ParseError* error);

}  // namespace scene
