// Drawing: the checks Direct3D makes before a draw, bringing GL up to date
// with the Direct3D state (only what changed since the last draw), the
// generated programs and their uniforms, and the four draw calls.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/d3d8/objects.h"

namespace platform::d3d8 {
namespace {

// Each draw call first checks its arguments, through CheckDraw and bounds tests of its own, and
// returns before any GL drawing if they fail or there is nothing to draw. PrepareDraw then carries
// the device's state over to GL: dirty flags choose which parts run again, and BuildKey boils the
// state down to a key by which ProgramFor finds or builds a shader program. UploadUniforms
// compares counters held by the program with the device's, since GL keeps uniform values per
// program. SetVertexLayout comes last before the draw, once the vertex buffer and offset are
// known; draws from user memory get theirs from StreamUpload. The free functions here translate
// Direct3D values and vertex formats for those steps.
GLenum GlPrimitive(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLE_FAN;
  }
}

// Vertices (or indices) a draw of `primitives` uses; 0 for a bad type.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives) {
  // The products are 32-bit and could wrap, but CheckDraw refuses more than 0x7FFFFFF primitives,
  // and three times that is 0x17FFFFFD. Strips and fans give 1 or 2 even for zero primitives, so
  // callers test the primitive count, not this result, to skip an empty draw.
  switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
  }
}

// Direct3D numbers its comparisons from 1 in the same order as this table, so D3DCMP_LESSEQUAL, 4,
// reads k[3], GL_LEQUAL. Values outside 1 to 8 always pass.
GLenum GlCompare(DWORD f) {
  static const GLenum k[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return f >= 1 && f <= 8 ? k[f - 1] : GL_ALWAYS;
}

// The flag matters for D3DBLEND_SRCALPHASAT alone, which as a destination factor becomes GL_ONE.
// D3DBLEND_ONE and unlisted values share the default.
GLenum GlBlend(DWORD b, bool source) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return source ? GL_SRC_ALPHA_SATURATE : GL_ONE;
    default: return GL_ONE;
  }
}

// Direct3D's operations 4 and 5 saturate and 7 and 8 wrap, hence GL_INCR and GL_DECR before the
// _WRAP pair. Values outside 1 to 8 leave the stencil alone.
GLenum GlStencilOp(DWORD op) {
  static const GLenum k[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  return op >= 1 && op <= 8 ? k[op - 1] : GL_KEEP;
}

GLint GlAddress(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
  }
}

// Unpacks A, R, G, B from the high byte down into GL's R, G, B, A order, each scaled to 0..1. For
// example 0x80FF0000 gives 1, 0, 0 and about 0.502.
void Colour(D3DCOLOR c, float out[4]) {
  out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(c & 0xFF) / 255.0f;
  out[3] = static_cast<float>(c >> 24) / 255.0f;
}

// Direct3D passes float render states as the raw bits of a DWORD, so the bits are copied, not
// converted: 0x3F800000 becomes 1.0. memcpy avoids the undefined behaviour of a pointer cast.
float AsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

// Direct3D multiplies row vectors from the left, so the transform in a is applied first and the
// one in b second.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  }
  return r;
}

// The inverse transpose of the upper 3 x 3, which carries normals.
void NormalMatrix(const D3DMATRIX& m, float out[9]) {
  const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
  const float d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
  const float g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
  const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
  const float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
  // The determinant is expanded along the first row, reusing the cofactors A, B and C.
  float det = a * A + b * B + c * C;
  // A matrix that flattens space has no inverse. Dividing by 1 instead passes on the bare
  // cofactors and keeps infinities out of the uniforms.
  if (det == 0.0f) det = 1.0f;
  // Cofactors over the determinant are the inverse transpose.
  const float k = 1.0f / det;
  // Rows stay in Direct3D's order, like the 4 x 4 matrices. A scale of 2 along x has determinant 2
  // and A = 1, E = 2, I = 2, so the diagonal comes out as 0.5, 1, 1.
  const float r[9] = {A * k, B * k, C * k, D * k, E * k, F * k, G * k, H * k, I * k};
  std::memcpy(out, r, sizeof r);
}

// Offsets are in bytes from the start of a vertex, and ~0u marks an element the format lacks. The
// texture arrays hold meaning only below texCount.
struct Layout {
  UINT positionFloats, positionOffset, normal, psize, diffuse, specular, size;
  UINT texOffset[8], texFloats[8];
  UINT texCount;
};

// Walks the elements in the fixed order Direct3D lays them out, adding up offsets. Position,
// normal and one pair of texture coordinates give 12 + 12 + 8, so size is 32, the smallest stride
// a draw may use.
Layout LayoutOf(DWORD fvf) {
  Layout l{};
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  // The formats past XYZRHW add one 4-byte blend weight per step of 2: D3DFVF_XYZB1 is 6, so (6 -
  // 4) / 2 * 4 adds 4 and the next element starts at 16. The weights are stepped over;
  // SetVertexLayout gives them no attribute.
  UINT offset = position == D3DFVF_XYZRHW ? 16 : position == D3DFVF_XYZ ? 12 : 12 + (position - 4) / 2 * 4;
  l.positionFloats = position == D3DFVF_XYZRHW ? 4 : 3;
  l.normal = l.psize = l.diffuse = l.specular = ~0u;
  if (fvf & D3DFVF_NORMAL) { l.normal = offset; offset += 12; }
  if (fvf & D3DFVF_PSIZE) { l.psize = offset; offset += 4; }
  if (fvf & D3DFVF_DIFFUSE) { l.diffuse = offset; offset += 4; }
  if (fvf & D3DFVF_SPECULAR) { l.specular = offset; offset += 4; }
  l.texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  for (UINT s = 0; s < l.texCount; ++s) {
    l.texFloats[s] = TexCoordSize(fvf, s);
    l.texOffset[s] = offset;
    offset += l.texFloats[s] * 4;
  }
  l.size = offset;
  return l;
}

// Mixes in every byte of the key by xor and multiply, padding included, so equal states hash alike
// only if the key was zeroed before it was filled.
uint64_t Hash(const ProgramKey& key) {
  const auto* p = reinterpret_cast<const uint8_t*>(&key);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < sizeof key; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

}  // namespace

// A bytewise comparison also covers padding and unused stages. It relies on BuildKey clearing the
// whole key first.
bool ProgramKey::operator==(const ProgramKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }

HRESULT Device::CheckDraw(D3DPRIMITIVETYPE type, UINT primitives, UINT* vertexCount) {
  *vertexCount = VertexCount(type, primitives);
  // A zero count with primitives asked for means a type VertexCount doesn't know. Zero primitives
  // of a valid type pass here, and the draw calls then return D3D_OK without drawing.
  if (!inScene_ || fvf_ == 0 || (*vertexCount == 0 && primitives != 0) || type < D3DPT_POINTLIST ||
      type > D3DPT_TRIANGLEFAN || primitives > 0x7FFFFFF) {
    return Invalid();
  }
  return D3D_OK;
}

// Reduces the state to what changes the generated shader text. Values that can travel as uniforms,
// such as colours, matrices and fog distances, stay out, or each change of them would build
// another program.
void Device::BuildKey(ProgramKey* key) const {
  // Padding and every field left unset below must be zero, because Hash and operator== look at raw
  // bytes.
  std::memset(static_cast<void*>(key), 0, sizeof *key);
  const DWORD* rs = renderStates_;
  const bool rhw = (fvf_ & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
  key->fvf = fvf_;
  // Transformed vertices arrive with their final colours, so they are never lit, whatever the
  // render state says.
  key->lighting = !rhw && rs[D3DRS_LIGHTING] != 0;
  if (key->lighting) {
    // A vertex colour counts as a source only if D3DRS_COLORVERTEX is on and the format carries
    // that colour. Otherwise the material is used, which keeps the program from reading an
    // attribute that SetVertexLayout has disabled.
    auto source = [&](DWORD state) -> uint8_t {
      const DWORD s = rs[state];
      if (rs[D3DRS_COLORVERTEX] == 0) return D3DMCS_MATERIAL;
      if (s == D3DMCS_COLOR1 && (fvf_ & D3DFVF_DIFFUSE) != 0) return D3DMCS_COLOR1;
      if (s == D3DMCS_COLOR2 && (fvf_ & D3DFVF_SPECULAR) != 0) return D3DMCS_COLOR2;
      return D3DMCS_MATERIAL;
    };
    key->diffuseSource = source(D3DRS_DIFFUSEMATERIALSOURCE);
    key->ambientSource = source(D3DRS_AMBIENTMATERIALSOURCE);
    key->emissiveSource = source(D3DRS_EMISSIVEMATERIALSOURCE);
    key->normalize = rs[D3DRS_NORMALIZENORMALS] != 0;
    unsigned n = 0;
    for (const Light& light : lights_) {
      // Enabled lights are packed without gaps, and those past the eighth are ignored.
      // UploadUniforms walks lights_ by the same rule, so types and values share slots: with
      // lights 0 and 5 enabled, light 5 takes slot 1 in both. Change the two loops together.
      if (light.enabled && n < 8) key->lightTypes[n++] = static_cast<uint8_t>(light.light.Type);
    }
  }
  key->flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  if (rs[D3DRS_FOGENABLE] != 0) {
    if (rhw) {
      // Without a specular colour, transformed vertices get no fog. The value 4 lies just past
      // D3DFOG_LINEAR, 3, so it can't be mistaken for one of the fog modes below.
      key->fog = (fvf_ & D3DFVF_SPECULAR) != 0 ? 4 : 0;
    } else {
      // The vertex fog mode wins, and the table mode is used only when that is D3DFOG_NONE. An
      // unknown mode turns fog off.
      const DWORD mode = rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE ? rs[D3DRS_FOGVERTEXMODE] : rs[D3DRS_FOGTABLEMODE];
      key->fog = mode <= D3DFOG_LINEAR ? static_cast<uint8_t>(mode) : 0;
    }
  }
  key->pointSprite = rs[D3DRS_POINTSPRITEENABLE] != 0 ? 1 : 0;
  key->pointScale = rs[D3DRS_POINTSCALEENABLE] != 0 ? 1 : 0;
  // Comparisons count from 1, which leaves 0 free to mean that the alpha test is off.
  key->alphaFunc = rs[D3DRS_ALPHATESTENABLE] != 0 ? static_cast<uint8_t>(std::min<DWORD>(rs[D3DRS_ALPHAFUNC], 8)) : 0;
  // Needed only without blending. When blending is on, ApplyFixedState uses blend factors that
  // keep the target's stored alpha instead.
  key->opaqueAlpha = renderTarget_->AlphaHeldOpaque() && rs[D3DRS_ALPHABLENDENABLE] == 0;
  const DWORD maxStages = std::min<DWORD>(4, ActiveProfile().maxStages);
  // pixelCode_ is an index plus one, with 0 for no pixel shader. ProgramFor undoes the offset in
  // the same way.
  const PixelShaderCode* pixel = pixelCode_ != 0 ? pixelCodes_[pixelCode_ - 1].get() : nullptr;
  key->pixelShader = static_cast<uint16_t>(pixelCode_);
  for (DWORD s = 0; s < maxStages; ++s) {
    const DWORD* ts = stageStates_[s];
    ProgramKey::Stage& st = key->stages[s];
    if (pixel != nullptr) {
      // The shader stands for the stages' operations: only the textures
      // it loads and their coordinates count.
      if ((pixel->textures & (1u << s)) == 0) continue;
    } else {
      // Capping before the cast keeps an oversized value from wrapping into a valid one: 260 would
      // otherwise turn into 4.
      st.colourOp = static_cast<uint8_t>(std::min<DWORD>(ts[D3DTSS_COLOROP], 255));
      // The first disabled stage ends the chain. Later stages stay zero in the key, so leftover
      // settings there don't lead to needless extra programs.
      if (st.colourOp == D3DTOP_DISABLE) break;
      st.alphaOp = static_cast<uint8_t>(std::min<DWORD>(ts[D3DTSS_ALPHAOP], 255));
      const DWORD colourArgs[3] = {ts[D3DTSS_COLORARG0], ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2]};
      const DWORD alphaArgs[3] = {ts[D3DTSS_ALPHAARG0], ts[D3DTSS_ALPHAARG1], ts[D3DTSS_ALPHAARG2]};
      for (int i = 0; i < 3; ++i) {
        // Six bits hold the argument's source and its complement and alpha-replicate modifiers.
        st.colourArg[i] = static_cast<uint8_t>(colourArgs[i] & 0x3F);
        st.alphaArg[i] = static_cast<uint8_t>(alphaArgs[i] & 0x3F);
      }
    }
    const TextureCore* core = CoreOf(textures_[s]);
    // The kind of texture decides how the program must sample it: 0 for none bound, 2 for a cube,
    // 1 for the rest.
    st.texture = core == nullptr ? 0 : core->cube ? 2 : 1;
    // The low bits pick the vertex's coordinate set, while the high bits of the same state ask for
    // generated coordinates and are read separately.
    st.coordIndex = static_cast<uint8_t>(ts[D3DTSS_TEXCOORDINDEX] & 7);
    // Transformed vertices skip the vertex pipeline, so for them both fields stay zero: no
    // generated coordinates and no texture matrix.
    if (!rhw) {
      const DWORD generate = ts[D3DTSS_TEXCOORDINDEX] & 0xF0000;
      st.generate = generate == D3DTSS_TCI_CAMERASPACENORMAL              ? 1
                    : generate == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR ? 3
                                                                         : 0;
      const DWORD count = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
      st.transformCount = count >= 1 && count <= 4 ? static_cast<uint8_t>(count) : 0;
    }
  }
}

Program* Device::ProgramFor(const ProgramKey& key) {
  const uint64_t hash = Hash(key);
  auto it = programIndex_.find(hash);
  // Two keys may share a hash, so the stored key is compared in full. On a clash a new program is
  // built and takes over the index entry, while programs_ goes on owning the older one.
  if (it != programIndex_.end() && it->second->key == key) return it->second;
  std::string vs, fs;
  GenerateShaders(key, key.pixelShader != 0 ? pixelCodes_[key.pixelShader - 1].get() : nullptr, &vs, &fs);
  auto compile = [](GLenum type, const std::string& source) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // A failure is reported with the log and the whole source but doesn't stop the draw: the
    // shader object is returned and attached all the same.
    if (!ok) {
      char log[2048] = {};
      glGetShaderInfoLog(shader, sizeof log, nullptr, log);
      std::fprintf(stderr, "Direct3D 8: generated shader failed: %s\n%s\n", log, source.c_str());
    }
    return shader;
  };
  auto program = std::make_unique<Program>();
  program->key = key;
  program->gl = glCreateProgram();
  GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
  glAttachShader(program->gl, v);
  glAttachShader(program->gl, f);
  glLinkProgram(program->gl);
  // Deleting an attached shader only marks it. GL frees it once the program goes.
  glDeleteShader(v);
  glDeleteShader(f);
  Program& p = *program;
  // A uniform the linked program doesn't use has location -1. UploadUniforms tests many of these
  // to save work, and GL ignores writes to -1 for the rest.
  p.uWvp = glGetUniformLocation(p.gl, "u_wvp");
  p.uWv = glGetUniformLocation(p.gl, "u_wv");
  p.uNormal = glGetUniformLocation(p.gl, "u_normal");
  p.uViewport = glGetUniformLocation(p.gl, "u_viewport");
  p.uMaterial = glGetUniformLocation(p.gl, "u_material");
  p.uAmbient = glGetUniformLocation(p.gl, "u_ambient");
  p.uTFactor = glGetUniformLocation(p.gl, "u_tfactor");
  p.uFog = glGetUniformLocation(p.gl, "u_fog");
  p.uFogColour = glGetUniformLocation(p.gl, "u_fogColour");
  p.uAlphaRef = glGetUniformLocation(p.gl, "u_alphaRef");
  p.uLights = glGetUniformLocation(p.gl, "u_lights");
  p.uPoint = glGetUniformLocation(p.gl, "u_point");
  p.uPointScale = glGetUniformLocation(p.gl, "u_pointScale");
  p.uTexMatrix = glGetUniformLocation(p.gl, "u_texMatrix");
  p.uPsConst = glGetUniformLocation(p.gl, "u_psConst");
  // Taken before the move, which empties program. The pointer stays good when programs_ grows,
  // since only the owning pointers move and not the Program itself.
  Program* raw = program.get();
  programs_.push_back(std::move(program));
  programIndex_[hash] = raw;
  return raw;
}

// The state falls into four groups with a counter each, and a program remembers the counter it
// last uploaded. If program A draws, B draws after a viewport change and A returns, A still sees
// its own fourth counter behind and catches up. The glProgramUniform calls name their program, so
// they don't depend on which one is in use.
void Device::UploadUniforms(Program& p) {
  if (p.generations[0] != generations_[0]) {
    p.generations[0] = generations_[0];
    // World comes first, then view, then projection, as row vectors need. Camera space, used for
    // normals and lighting, is the product before projection.
    const D3DMATRIX wv = Multiply(world_, view_);
    const D3DMATRIX wvp = Multiply(wv, projection_);
    glProgramUniformMatrix4fv(p.gl, p.uWvp, 1, GL_FALSE, &wvp.m[0][0]);
    if (p.uWv >= 0) glProgramUniformMatrix4fv(p.gl, p.uWv, 1, GL_FALSE, &wv.m[0][0]);
    if (p.uNormal >= 0) {
      float n[9];
      NormalMatrix(wv, n);
      glProgramUniformMatrix3fv(p.gl, p.uNormal, 1, GL_FALSE, n);
    }
    // As stored: GL reads each Direct3D row as a column, so M * v in the
    // program is Direct3D's v x M.
    if (p.uTexMatrix >= 0) glProgramUniformMatrix4fv(p.gl, p.uTexMatrix, 4, GL_FALSE, &textureMatrices_[0].m[0][0]);
  }
  // Material and lights. Light positions are stored after the view transform, so a change of view_
  // has to advance this counter as well as the matrix one.
  if (p.generations[1] != generations_[1]) {
    p.generations[1] = generations_[1];
    if (p.uMaterial >= 0) {
      const D3DCOLORVALUE* c[3] = {&material_.Diffuse, &material_.Ambient, &material_.Emissive};
      float m[12];
      for (int i = 0; i < 3; ++i) {
        m[i * 4 + 0] = c[i]->r;
        m[i * 4 + 1] = c[i]->g;
        m[i * 4 + 2] = c[i]->b;
        m[i * 4 + 3] = c[i]->a;
      }
      glProgramUniform4fv(p.gl, p.uMaterial, 3, m);
    }
    if (p.uLights >= 0) {
      // Lights are given in world space and lit in camera space.
      float data[48 * 4] = {};
      unsigned n = 0;
      for (const Light& light : lights_) {
        if (!light.enabled || n >= 8) continue;
        const D3DLIGHT8& l = light.light;
        // Each light fills six vec4s, 24 floats, so eight lights fill the 48 vec4s. The third
        // light, n = 2, starts at float 48, which is vec4 12. Spare components carry the scalars:
        // range sits beside the position and falloff beside the direction. The offsets must match
        // what the generated program reads.
        float* o = data + n * 24;
        const D3DCOLORVALUE* cs[2] = {&l.Diffuse, &l.Ambient};
        for (int i = 0; i < 2; ++i) {
          o[i * 4 + 0] = cs[i]->r;
          o[i * 4 + 1] = cs[i]->g;
          o[i * 4 + 2] = cs[i]->b;
          o[i * 4 + 3] = cs[i]->a;
        }
        const float pos[3] = {l.Position.x, l.Position.y, l.Position.z};
        const float dir[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
        for (int j = 0; j < 3; ++j) {
          // A position takes the view's translation row. The direction on the next line leaves it
          // out, since moving the camera doesn't turn a light.
          o[8 + j] = pos[0] * view_.m[0][j] + pos[1] * view_.m[1][j] + pos[2] * view_.m[2][j] + view_.m[3][j];
          o[12 + j] = dir[0] * view_.m[0][j] + dir[1] * view_.m[1][j] + dir[2] * view_.m[2][j];
        }
        o[11] = l.Range;
        o[15] = l.Falloff;
        o[16] = l.Attenuation0;
        o[17] = l.Attenuation1;
        o[18] = l.Attenuation2;
        // Theta and Phi are full cone angles, so half of each is measured from the axis: a Phi of
        // 90 degrees gives cos 45, about 0.707.
        o[20] = std::cos(l.Theta / 2.0f);
        o[21] = std::cos(l.Phi / 2.0f);
        ++n;
      }
      glProgramUniform4fv(p.gl, p.uLights, 48, data);
    }
  }
  // Values taken from render states, together with the pixel shader constants. Changing a constant
  // must therefore advance this counter too.
  if (p.generations[2] != generations_[2]) {
    p.generations[2] = generations_[2];
    float c[4];
    if (p.uAmbient >= 0) {
      Colour(renderStates_[D3DRS_AMBIENT], c);
      glProgramUniform4fv(p.gl, p.uAmbient, 1, c);
    }
    if (p.uTFactor >= 0) {
      Colour(renderStates_[D3DRS_TEXTUREFACTOR], c);
      glProgramUniform4fv(p.gl, p.uTFactor, 1, c);
    }
    if (p.uFogColour >= 0) {
      Colour(renderStates_[D3DRS_FOGCOLOR], c);
      glProgramUniform4fv(p.gl, p.uFogColour, 1, c);
    }
    if (p.uFog >= 0) {
      glProgramUniform4f(p.gl, p.uFog, AsFloat(renderStates_[D3DRS_FOGSTART]), AsFloat(renderStates_[D3DRS_FOGEND]),
                         AsFloat(renderStates_[D3DRS_FOGDENSITY]), 0.0f);
    }
    if (p.uPoint >= 0) {
      // Sizes in pixels, never above what the card can draw.
      const float largest = ActiveProfile().maxPointSize;
      const float max = std::min(AsFloat(renderStates_[D3DRS_POINTSIZE_MAX]), largest);
      glProgramUniform4f(p.gl, p.uPoint, AsFloat(renderStates_[D3DRS_POINTSIZE]),
                         AsFloat(renderStates_[D3DRS_POINTSIZE_MIN]), max, 0.0f);
      glProgramUniform3f(p.gl, p.uPointScale, AsFloat(renderStates_[D3DRS_POINTSCALE_A]),
                         AsFloat(renderStates_[D3DRS_POINTSCALE_B]), AsFloat(renderStates_[D3DRS_POINTSCALE_C]));
    }
    if (p.uPsConst >= 0) glProgramUniform4fv(p.gl, p.uPsConst, 8, &pixelConstants_[0][0]);
    // The reference stays on the 0 to 255 scale, unlike the colours above, which are divided by
    // 255.
    if (p.uAlphaRef >= 0) glProgramUniform1f(p.gl, p.uAlphaRef, static_cast<float>(renderStates_[D3DRS_ALPHAREF] & 0xFF));
  }
  if (p.generations[3] != generations_[3]) {
    p.generations[3] = generations_[3];
    glProgramUniform4f(p.gl, p.uViewport, static_cast<float>(viewport_.X), static_cast<float>(viewport_.Y),
                       static_cast<float>(viewport_.Width), static_cast<float>(viewport_.Height));
  }
}

// Besides render states and the viewport, this reads the vertex format, the depth surface and the
// render target. A change to any of them has to set fixedDirty_, or the draw runs with stale GL
// state.
void Device::ApplyFixedState() {
  fixedDirty_ = false;
  const DWORD* rs = renderStates_;
  glViewport(static_cast<GLint>(viewport_.X), static_cast<GLint>(viewport_.Y), static_cast<GLsizei>(viewport_.Width),
             static_cast<GLsizei>(viewport_.Height));
  // A viewport doesn't cut off the pixels of a large point whose centre lies inside it. The
  // scissor box does, while GL's scissor test is enabled.
  glScissor(static_cast<GLint>(viewport_.X), static_cast<GLint>(viewport_.Y), static_cast<GLsizei>(viewport_.Width),
            static_cast<GLsizei>(viewport_.Height));
  // Transformed vertices carry their final depth: MinZ..MaxZ applies only
  // to what the vertex pipeline projects.
  if ((fvf_ & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW) {
    glDepthRange(0.0, 1.0);
  } else {
    glDepthRange(viewport_.MinZ, viewport_.MaxZ);
  }
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Point sizes come from the program; sprite coordinates start at the top
  // row, which is GL's lower edge here.
  glEnable(GL_PROGRAM_POINT_SIZE);
  glEnable(GL_POINT_SPRITE);
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
  // With no depth surface the test is off whatever the state says. GL also writes no depth while
  // the test is disabled, so the mask needs no change in the other branch.
  if (rs[D3DRS_ZENABLE] != 0 && depth_ != nullptr) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GlCompare(rs[D3DRS_ZFUNC]));
    glDepthMask(rs[D3DRS_ZWRITEENABLE] != 0 ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  // Our window y is Direct3D's screen y, so a triangle clockwise on screen
  // has positive area in GL's terms: it is GL's counter-clockwise front.
  glFrontFace(GL_CCW);
  // D3DCULL_CW drops clockwise triangles, which are GL's front faces here, hence GL_FRONT.
  // Flipping the image or the front face setting would mean swapping both cases.
  switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_CW:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_FRONT);
      break;
    case D3DCULL_CCW:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      break;
    default:
      glDisable(GL_CULL_FACE);
      break;
  }
  if (rs[D3DRS_ALPHABLENDENABLE] != 0) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    const GLenum source = GlBlend(rs[D3DRS_SRCBLEND], true), dest = GlBlend(rs[D3DRS_DESTBLEND], false);
    if (renderTarget_->AlphaHeldOpaque()) {
      glBlendFuncSeparate(source, dest, GL_ZERO, GL_ONE);  // the stored 255 stays
    } else {
      glBlendFunc(source, dest);
    }
  } else {
    glDisable(GL_BLEND);
  }
  if (rs[D3DRS_STENCILENABLE] != 0 && depth_ != nullptr) {
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GlCompare(rs[D3DRS_STENCILFUNC]), static_cast<GLint>(rs[D3DRS_STENCILREF] & 0xFF),
                  rs[D3DRS_STENCILMASK]);
    glStencilOp(GlStencilOp(rs[D3DRS_STENCILFAIL]), GlStencilOp(rs[D3DRS_STENCILZFAIL]),
                GlStencilOp(rs[D3DRS_STENCILPASS]));
    glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
  } else {
    glDisable(GL_STENCIL_TEST);
  }
  const DWORD fill = rs[D3DRS_FILLMODE];
  // Fill modes other than point and wireframe draw solid.
  glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
}

// Filtering and addressing live in sampler objects, one per stage. A bound sampler overrides the
// texture's own parameters, so one texture can be used in two stages with different settings.
void Device::ApplySamplers() {
  samplersDirty_ = false;
  for (GLuint s = 0; s < 4; ++s) {
    const DWORD* ts = stageStates_[s];
    const GLuint sampler = samplers_[s];
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GlAddress(ts[D3DTSS_ADDRESSU]));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GlAddress(ts[D3DTSS_ADDRESSV]));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GlAddress(ts[D3DTSS_ADDRESSU]));
    float border[4];
    Colour(ts[D3DTSS_BORDERCOLOR], border);
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    // Filters above D3DTEXF_LINEAR, such as anisotropic, fall back to linear.
    const bool magLinear = ts[D3DTSS_MAGFILTER] >= D3DTEXF_LINEAR;
    const bool minLinear = ts[D3DTSS_MINFILTER] >= D3DTEXF_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    // Without a mip filter only the base level is read. Otherwise the choices combine: linear
    // minification with a point mip filter gives GL_LINEAR_MIPMAP_NEAREST, smooth within one level
    // but with no blend between levels.
    GLint min = minLinear ? GL_LINEAR : GL_NEAREST;
    if (ts[D3DTSS_MIPFILTER] == D3DTEXF_POINT) min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (ts[D3DTSS_MIPFILTER] >= D3DTEXF_LINEAR) min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, min);
    glBindSampler(s, sampler);
  }
}

void Device::BindTextures() {
  texturesDirty_ = false;
  for (GLuint s = 0; s < 4; ++s) {
    TextureCore* core = CoreOf(textures_[s]);
    // A palettised texture depends on the palette as well as its own texels, so a palette change
    // makes all of it out of date, not just the parts written since.
    if (core != nullptr && core->info->palettised && core->paletteGeneration != paletteGeneration_) {
      core->UploadAll();  // the palette changed since this texture went up
    } else if (core != nullptr) {
      core->UploadDirty();
    }
    const GLuint name = core != nullptr ? core->gl : 0;
    // boundTextures_ mirrors GL's texture units to skip needless binds; name 0 unbinds. Code that
    // binds to these units elsewhere has to keep the mirror right.
    if (boundTextures_[s] != name) {
      boundTextures_[s] = name;
      glBindTextureUnit(s, name);
    }
  }
}

// The order matters: the context must be current before other GL calls, and program_ must be
// chosen before UploadUniforms uses it. keyDirty_ has to be set for the first draw, as program_ is
// picked only in that branch.
void Device::PrepareDraw() {
  MakeCurrent();
  BindFramebuffer();
  if (fixedDirty_) ApplyFixedState();
  if (keyDirty_) {
    keyDirty_ = false;
    ProgramKey key;
    BuildKey(&key);
    Program* program = ProgramFor(key);
    // Different states can lead to the same key, so a rebuilt key often needs no program switch.
    if (program != program_) {
      program_ = program;
      glUseProgram(program_->gl);
    }
  }
  if (samplersDirty_) ApplySamplers();
  if (texturesDirty_) BindTextures();
  UploadUniforms(*program_);
}

void Device::SetVertexLayout(GLuint buffer, size_t offset, UINT stride) {
  // The attribute setup depends on these four values alone, so a repeated draw from the same
  // buffer can skip it.
  if (buffer == layoutBuffer_ && offset == layoutOffset_ && stride == layoutStride_ && fvf_ == layoutFvf_) return;
  layoutBuffer_ = buffer;
  layoutOffset_ = offset;
  layoutStride_ = stride;
  layoutFvf_ = fvf_;
  const Layout l = LayoutOf(fvf_);
  // glVertexAttribPointer records the buffer bound at the time of the call, so this bind must come
  // before the pointers are set.
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  // The buffer offset goes into every attribute pointer. Streamed draws can then start at vertex 0
  // wherever their data landed.
  auto at = [&](UINT o) { return reinterpret_cast<const void*>(offset + o); };
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, static_cast<GLint>(l.positionFloats), GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                        at(0));
  auto optional = [&](GLuint index, UINT o, GLint size, GLenum type, GLboolean normalised) {
    // An attribute left enabled from an earlier format would read beyond or across this one's
    // vertices, so missing elements are switched off explicitly.
    if (o == ~0u) {
      glDisableVertexAttribArray(index);
      return;
    }
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, size, type, normalised, static_cast<GLsizei>(stride), at(o));
  };
  optional(1, l.normal, 3, GL_FLOAT, GL_FALSE);
  // Colours are stored B, G, R, A in memory.
  optional(2, l.diffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE);
  optional(3, l.specular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE);
  optional(12, l.psize, 1, GL_FLOAT, GL_FALSE);
  for (UINT s = 0; s < 8; ++s) {
    // Attributes 4 to 11 belong to the eight coordinate sets, which is why point size sits at 12.
    // The size 2 for an absent set is only a filler, as the ~0u offset disables it.
    optional(4 + s, s < l.texCount ? l.texOffset[s] : ~0u, s < l.texCount ? static_cast<GLint>(l.texFloats[s]) : 2,
             GL_FLOAT, GL_FALSE);
  }
}

// Appends data to a shared buffer and returns its byte offset. Earlier regions aren't overwritten,
// so GL needn't wait for draws still reading them.
size_t Device::StreamUpload(const void* data, size_t bytes) {
  if (streamOffset_ + bytes > streamSize_) {
    // When the data doesn't fit, the store is replaced by one at least twice as large and never
    // under 1 MiB. Passing null gives the buffer fresh storage, while draws already issued keep
    // the old contents.
    streamSize_ = std::max<size_t>({streamSize_ * 2, bytes, 1u << 20});
    glNamedBufferData(streamBuffer_, static_cast<GLsizeiptr>(streamSize_), nullptr, GL_STREAM_DRAW);
    streamOffset_ = 0;
  }
  const size_t offset = streamOffset_;
  glNamedBufferSubData(streamBuffer_, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), data);
  // Rounds up to the next multiple of 256: 1000 bytes at offset 0 leave the next at 1024. This may
  // pass streamSize_, in which case the next call simply starts a new store.
  streamOffset_ = (offset + bytes + 255) & ~size_t{255};
  return offset;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitives) {
  LogCall("DrawPrimitive", type, primitives);
  UINT count = 0;
  if (FAILED(CheckDraw(type, primitives, &count))) return D3DERR_INVALIDCALL;
  // A zero stride fails the size test, so the division below is never reached with it. The sum is
  // made in 64 bits so that a huge startVertex can't wrap. With 100 vertices in the stream, start
  // 90 and 4 listed triangles need 102 and are refused.
  if (stream_ == nullptr || streamStride_ < LayoutOf(fvf_).size ||
      static_cast<uint64_t>(startVertex) + count > stream_->core.length / streamStride_) {
    return Invalid();
  }
  // Comes after the checks, so a bad call still fails on a lost device, while a good one succeeds
  // without touching GL.
  if (primitives == 0 || lost_) return D3D_OK;
  PrepareDraw();
  stream_->core.Store();
  SetVertexLayout(stream_->core.gl, 0, streamStride_);
  glDrawArrays(GlPrimitive(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(count));
  CheckGl("DrawPrimitive");
  return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT startIndex,
                                     UINT primitives) {
  LogCall("DrawIndexedPrimitive", type, primitives);
  UINT count = 0;
  if (FAILED(CheckDraw(type, primitives, &count))) return D3DERR_INVALIDCALL;
  if (stream_ == nullptr || indices_ == nullptr || streamStride_ < LayoutOf(fvf_).size ||
      static_cast<uint64_t>(startIndex) + count > indices_->core.length / 2 ||
      static_cast<uint64_t>(minIndex) + vertices > 0x10000 + static_cast<uint64_t>(baseVertex_)) {
    return Invalid();
  }
  // Every index, moved by the base vertex, must name a vertex of the
  // stream. The stored maximum settles most draws without a scan.
  const uint64_t streamVertices = stream_->core.length / streamStride_;
  // Only when the buffer's largest index could reach too far are the drawn indices read one by
  // one. With 100 vertices, base 20 and a maximum of 90, 110 is out of range, so the scan runs and
  // refuses the draw only if it finds an index of 80 or more.
  if (indices_->core.maxIndex + static_cast<uint64_t>(baseVertex_) >= streamVertices) {
    const uint8_t* base = indices_->core.bytes.data() + static_cast<size_t>(startIndex) * 2;
    for (UINT i = 0; i < count; ++i) {
      uint16_t index;
      std::memcpy(&index, base + i * 2, 2);
      if (index + static_cast<uint64_t>(baseVertex_) >= streamVertices) return Invalid();
    }
  }
  if (primitives == 0 || lost_) return D3D_OK;
  PrepareDraw();
  stream_->core.Store();
  indices_->core.Store();
  SetVertexLayout(stream_->core.gl, 0, streamStride_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->core.gl);
  // With an element buffer bound, the pointer argument is a byte offset, two per 16-bit index. GL
  // adds the base vertex after fetching each index, so the attribute pointers can stay at offset
  // 0.
  glDrawElementsBaseVertex(GlPrimitive(type), static_cast<GLsizei>(count), GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * 2),
                           static_cast<GLint>(baseVertex_));
  CheckGl("DrawIndexedPrimitive");
  return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* data, UINT stride) {
  LogCall("DrawPrimitiveUP", type, primitives);
  UINT count = 0;
  if (FAILED(CheckDraw(type, primitives, &count))) return D3DERR_INVALIDCALL;
  if (data == nullptr || stride < LayoutOf(fvf_).size) return Invalid();
  // Drawing from user memory leaves stream 0 and the indices unbound.
  SetStreamSource(0, nullptr, 0);
  SetIndices(nullptr, 0);
  // Comes after the unbinding, so an empty draw or a lost device still leaves the stream and
  // indices unset.
  if (primitives == 0 || lost_) return D3D_OK;
  PrepareDraw();
  const size_t offset = StreamUpload(data, static_cast<size_t>(count) * stride);
  // No buffer set up here has this name, so the early return in SetVertexLayout can't be taken and
  // the pointers are set afresh for the new data.
  layoutBuffer_ = ~0u;
  SetVertexLayout(streamBuffer_, offset, stride);
  glDrawArrays(GlPrimitive(type), 0, static_cast<GLsizei>(count));
  CheckGl("DrawPrimitiveUP");
  return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT primitives,
                                       const void* indices, D3DFORMAT indexFormat, const void* data, UINT stride) {
  LogCall("DrawIndexedPrimitiveUP", type, primitives);
  UINT count = 0;
  if (FAILED(CheckDraw(type, primitives, &count))) return D3DERR_INVALIDCALL;
  if (data == nullptr || indices == nullptr || indexFormat != D3DFMT_INDEX16 || stride < LayoutOf(fvf_).size ||
      static_cast<uint64_t>(minIndex) + vertices > 0x10000) {
    return Invalid();
  }
  // Can't wrap, as the check above holds the sum to 0x10000 at most.
  const UINT end = minIndex + vertices;
  const auto* index = static_cast<const uint8_t*>(indices);
  for (UINT i = 0; i < count; ++i) {
    uint16_t v;
    std::memcpy(&v, index + i * 2, 2);
    // Every index must lie in the range the caller declared, since only vertices below end are
    // uploaded. This runs before the stream and indices are unbound, so a refused call leaves them
    // in place.
    if (v < minIndex || v >= end) return Invalid();
  }
  SetStreamSource(0, nullptr, 0);
  SetIndices(nullptr, 0);
  if (primitives == 0 || lost_) return D3D_OK;
  PrepareDraw();
  // Vertices are sent from 0, not from minIndex, so the indices can be used unshifted. A minIndex
  // of 10 with 20 vertices of 32 bytes uploads 30 * 32 = 960 bytes.
  const size_t offset = StreamUpload(data, static_cast<size_t>(end) * stride);
  layoutBuffer_ = ~0u;
  SetVertexLayout(streamBuffer_, offset, stride);
  const size_t indexBytes = static_cast<size_t>(count) * 2;
  // Indices have their own buffer, rewritten from the start on each call. It only grows, and never
  // to less than 64 KiB.
  if (indexBytes > streamIndexSize_) {
    streamIndexSize_ = std::max<size_t>(indexBytes, 1u << 16);
    glNamedBufferData(streamIndexBuffer_, static_cast<GLsizeiptr>(streamIndexSize_), nullptr, GL_STREAM_DRAW);
  }
  glNamedBufferSubData(streamIndexBuffer_, 0, static_cast<GLsizeiptr>(indexBytes), indices);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIndexBuffer_);
  // The null pointer means offset 0 in the element buffer just bound, not the caller's memory.
  glDrawElements(GlPrimitive(type), static_cast<GLsizei>(count), GL_UNSIGNED_SHORT, nullptr);
  CheckGl("DrawIndexedPrimitiveUP");
  return D3D_OK;
}

}  // namespace platform::d3d8
