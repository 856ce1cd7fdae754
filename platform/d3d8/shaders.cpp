// The fixed-function pipeline as small generated GLSL programs, one per
// combination of states (ProgramKey). Generated code closes every gap
// between GL's own fixed function and Direct3D's: lights lose all effect
// beyond their Range, spot cones use theta, phi and falloff, diffuse and
// emissive may both come from the vertex colour, and transformed (XYZRHW)
// vertices are mapped with pixel centres at integers. A pixel shader's
// translation takes the place of the stages' operations.
#include <string>

#include "platform/d3d8/objects.h"

namespace platform::d3d8 {
namespace {

std::string N(unsigned v) { return std::to_string(v); }

std::string ColourSource(uint8_t source, const char* material) {
  if (source == D3DMCS_COLOR1) return "a_diffuse";
  if (source == D3DMCS_COLOR2) return "a_specular";
  return material;
}

std::string Argument(DWORD arg, unsigned stage) {
  std::string v;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: v = "diffuse"; break;
    case D3DTA_TEXTURE: v = "tex" + N(stage); break;
    case D3DTA_TFACTOR: v = "u_tfactor"; break;
    default: v = "current"; break;
  }
  if ((arg & D3DTA_COMPLEMENT) != 0) v = "(vec4(1.0) - " + v + ")";
  if ((arg & D3DTA_ALPHAREPLICATE) != 0) v = v + ".aaaa";
  return v;
}

std::string Operation(uint8_t op, const std::string& a0, const std::string& a1, const std::string& a2,
                      const std::string& current, const std::string& textureAlpha) {
  switch (op) {
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + textureAlpha + ")";
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return "(" + a1 + " * " + a2 + ")";
    case D3DTOP_MODULATE2X: return "clamp(2.0 * " + a1 + " * " + a2 + ", 0.0, 1.0)";
    case D3DTOP_ADD: return "clamp(" + a1 + " + " + a2 + ", 0.0, 1.0)";
    case D3DTOP_MULTIPLYADD: return "clamp(" + a0 + " + " + a1 + " * " + a2 + ", 0.0, 1.0)";
    default: return current;
  }
}

const char* Compare(uint8_t func) {
  switch (func) {
    case D3DCMP_NEVER: return "false";
    case D3DCMP_LESS: return "a < u_alphaRef";
    case D3DCMP_EQUAL: return "a == u_alphaRef";
    case D3DCMP_LESSEQUAL: return "a <= u_alphaRef";
    case D3DCMP_GREATER: return "a > u_alphaRef";
    case D3DCMP_NOTEQUAL: return "a != u_alphaRef";
    case D3DCMP_GREATEREQUAL: return "a >= u_alphaRef";
    default: return "true";
  }
}

}  // namespace

void GenerateShaders(const ProgramKey& key, const PixelShaderCode* pixel, std::string* vertex, std::string* fragment) {
  const DWORD fvf = key.fvf;
  const bool rhw = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
  const bool normal = (fvf & D3DFVF_NORMAL) != 0;
  const bool hasDiffuse = (fvf & D3DFVF_DIFFUSE) != 0;
  const bool hasSpecular = (fvf & D3DFVF_SPECULAR) != 0;
  const unsigned sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  const std::string flat = key.flat ? "flat " : "";

  unsigned stages = 0;
  if (pixel != nullptr) {
    for (unsigned s = 0; s < 4; ++s)
      if ((pixel->textures & (1u << s)) != 0) stages = s + 1;
  } else {
    while (stages < 4 && key.stages[stages].colourOp != D3DTOP_DISABLE && key.stages[stages].colourOp != 0) ++stages;
  }
  const bool specularOut = pixel != nullptr && pixel->specular;

  std::string v = "#version 450 core\n";
  v += rhw ? "layout(location = 0) in vec4 a_position;\n" : "layout(location = 0) in vec3 a_position;\n";
  if (normal) v += "layout(location = 1) in vec3 a_normal;\n";
  v += hasDiffuse ? "layout(location = 2) in vec4 a_diffuse;\n" : "const vec4 a_diffuse = vec4(1.0);\n";
  v += hasSpecular ? "layout(location = 3) in vec4 a_specular;\n" : "const vec4 a_specular = vec4(0.0);\n";
  for (unsigned s = 0; s < sets; ++s) v += "layout(location = " + N(4 + s) + ") in vec4 a_tex" + N(s) + ";\n";
  if ((fvf & D3DFVF_PSIZE) != 0) v += "layout(location = 12) in float a_psize;\n";
  v += "uniform vec4 u_point;\nuniform vec3 u_pointScale;\nuniform mat4 u_texMatrix[4];\n";
  v += "uniform mat4 u_wvp;\nuniform mat4 u_wv;\nuniform mat3 u_normal;\nuniform vec4 u_viewport;\n"
       "uniform vec4 u_lights[48];\nuniform vec4 u_material[3];\nuniform vec4 u_ambient;\nuniform vec4 u_fog;\n";
  v += flat + "out vec4 v_diffuse;\nout float v_fog;\n";
  if (specularOut) v += flat + "out vec4 v_specular;\n";
  for (unsigned s = 0; s < stages; ++s) v += "out vec4 v_tc" + N(s) + ";\n";
  v += "void main() {\n";
  if (rhw) {
    // Screen pixels with centres at integers; row 0 is the top row, which
    // is GL's row 0 too, so y is not flipped.
    v += "  float w = a_position.w > 0.0 ? 1.0 / a_position.w : 1.0;\n"
         "  vec2 ndc = (a_position.xy + 0.5 - u_viewport.xy) * 2.0 / u_viewport.zw - 1.0;\n"
         "  gl_Position = vec4(ndc * w, a_position.z * w, w);\n"
         "  vec3 P = vec3(0.0);\n";
  } else {
    // The matrices arrive as Direct3D stores them; GL reads the transpose,
    // so M * p here is Direct3D's p x M. Direct3D's screen y runs down:
    // negate y, and move half a pixel so that centres sit at integers.
    v += "  vec4 p = vec4(a_position, 1.0);\n"
         "  vec4 clip = u_wvp * p;\n"
         "  clip.y = -clip.y;\n"
         "  clip.xy += clip.w / u_viewport.zw;\n"
         "  gl_Position = clip;\n"
         "  vec3 P = (u_wv * p).xyz;\n";
  }
  if (key.lighting) {
    const std::string d = ColourSource(key.diffuseSource, "u_material[0]");
    const std::string a = ColourSource(key.ambientSource, "u_material[1]");
    const std::string e = ColourSource(key.emissiveSource, "u_material[2]");
    v += "  vec4 dSrc = " + d + ";\n  vec4 aSrc = " + a + ";\n  vec4 eSrc = " + e + ";\n";
    v += normal ? "  vec3 n = u_normal * a_normal;\n" : "  vec3 n = vec3(0.0);\n";
    if (key.normalize) v += "  if (dot(n, n) > 0.0) n = normalize(n);\n";
    v += "  vec3 c = eSrc.rgb + aSrc.rgb * u_ambient.rgb;\n";
    for (unsigned i = 0; i < 8; ++i) {
      const uint8_t type = key.lightTypes[i];
      if (type == 0) continue;
      const std::string b = "u_lights[" + N(i * 6);
      v += "  {\n";
      if (type == D3DLIGHT_DIRECTIONAL) {
        v += "    vec3 L = -normalize(" + b + " + 3].xyz);\n    float k = 1.0;\n";
      } else {
        v += "    vec3 toLight = " + b + " + 2].xyz - P;\n"
             "    float dist = length(toLight);\n"
             "    vec3 L = dist > 0.0 ? toLight / dist : vec3(0.0);\n"
             "    vec4 att = " + b + " + 4];\n"
             "    float den = att.x + att.y * dist + att.z * dist * dist;\n"
             "    float k = dist > " + b + " + 2].w ? 0.0 : (den > 0.0 ? 1.0 / den : 1.0);\n";
        if (type == D3DLIGHT_SPOT) {
          v += "    vec4 spot = " + b + " + 5];\n"
               "    float rho = dot(-L, normalize(" + b + " + 3].xyz));\n"
               "    float s = rho > spot.x ? 1.0 : (rho <= spot.y ? 0.0 :\n"
               "        pow((rho - spot.y) / max(spot.x - spot.y, 1e-20), " + b + " + 3].w));\n"
               "    k *= s;\n";
        }
      }
      v += "    c += aSrc.rgb * " + b + " + 1].rgb * k + dSrc.rgb * " + b + "].rgb * max(dot(n, L), 0.0) * k;\n";
      v += "  }\n";
    }
    v += "  v_diffuse = vec4(clamp(c, 0.0, 1.0), dSrc.a);\n";
  } else {
    v += "  v_diffuse = a_diffuse;\n";
  }
  if (specularOut) v += "  v_specular = a_specular;\n";
  switch (key.fog) {
    case D3DFOG_LINEAR:
      v += "  float range = u_fog.y - u_fog.x;\n"
           "  v_fog = clamp(range != 0.0 ? (u_fog.y - P.z) / range : (P.z <= u_fog.x ? 1.0 : 0.0), 0.0, 1.0);\n";
      break;
    case D3DFOG_EXP:
      v += "  v_fog = clamp(exp(-u_fog.z * P.z), 0.0, 1.0);\n";
      break;
    case D3DFOG_EXP2:
      v += "  v_fog = clamp(exp(-(u_fog.z * P.z) * (u_fog.z * P.z)), 0.0, 1.0);\n";
      break;
    case 4:  // transformed vertices carry their fog in the specular alpha
      v += "  v_fog = a_specular.a;\n";
      break;
    default:
      v += "  v_fog = 1.0;\n";
      break;
  }
  // Points: the vertex's own size or the state's, scaled by distance when
  // asked (in viewport heights), then held between the smallest and the
  // largest.
  v += (fvf & D3DFVF_PSIZE) != 0 ? "  float size = a_psize;\n" : "  float size = u_point.x;\n";
  if (key.pointScale != 0 && !rhw) {
    v += "  float d = length(P);\n"
         "  float k = u_pointScale.x + u_pointScale.y * d + u_pointScale.z * d * d;\n"
         "  size = k > 0.0 ? u_viewport.w * size * sqrt(1.0 / k) : u_point.z;\n";
  }
  v += "  gl_PointSize = max(clamp(size, u_point.y, u_point.z), 1.0);\n";
  // Texture coordinates: the vertex's set or ones generated in camera
  // space; a transform takes the k coordinates followed by a 1 (so that a
  // 2D shift sits in row 2, a 3D one in row 3) and gives its first
  // `transformCount` outputs.
  for (unsigned s = 0; s < stages; ++s) {
    const ProgramKey::Stage& st = key.stages[s];
    if (st.generate == 0 && st.transformCount == 0) continue;
    std::string in;
    unsigned k = 0;
    if (st.generate != 0) {
      v += normal ? "  vec3 n" + N(s) + " = normalize(u_normal * a_normal);\n" : "  vec3 n" + N(s) + " = vec3(0.0);\n";
      if (st.generate == 1) {
        in = "n" + N(s);
      } else {
        v += "  vec3 e" + N(s) + " = length(P) > 0.0 ? normalize(P) : vec3(0.0, 0.0, 1.0);\n";
        in = "reflect(e" + N(s) + ", n" + N(s) + ")";
      }
      k = 3;
    } else if (st.coordIndex < sets) {
      k = TexCoordSize(fvf, st.coordIndex);
      const std::string tc = "a_tex" + N(st.coordIndex);
      in = k == 1 ? tc + ".x" : k == 2 ? tc + ".xy" : k == 3 ? tc + ".xyz" : tc;
    } else {
      k = 2;
      in = "vec2(0.0)";
    }
    std::string padded = k == 1 ? "vec4(" + in + ", 1.0, 0.0, 0.0)"
                         : k == 2 ? "vec4(" + in + ", 1.0, 0.0)"
                         : k == 3 ? "vec4(" + in + ", 1.0)"
                                  : in;
    if (st.transformCount == 0) {
      v += "  vec4 g" + N(s) + " = " + padded + ";\n";
    } else {
      v += "  vec4 g" + N(s) + " = u_texMatrix[" + N(s) + "] * " + padded + ";\n";
      if (st.transformCount == 2) v += "  g" + N(s) + " = vec4(g" + N(s) + ".xy, 0.0, 1.0);\n";
      if (st.transformCount == 3) v += "  g" + N(s) + " = vec4(g" + N(s) + ".xyz, 1.0);\n";
    }
  }
  for (unsigned s = 0; s < stages; ++s) {
    const unsigned set = key.stages[s].coordIndex;
    if (key.stages[s].generate != 0 || key.stages[s].transformCount != 0) {
      v += "  v_tc" + N(s) + " = g" + N(s) + ";\n";
    } else if (set < sets) {
      const unsigned size = TexCoordSize(fvf, set);
      std::string tc = "a_tex" + N(set);
      std::string expr = size == 1 ? "vec4(" + tc + ".x, 0.0, 0.0, 1.0)"
                         : size == 2 ? "vec4(" + tc + ".xy, 0.0, 1.0)"
                         : size == 3 ? "vec4(" + tc + ".xyz, 1.0)"
                                     : tc;
      v += "  v_tc" + N(s) + " = " + expr + ";\n";
    } else {
      v += "  v_tc" + N(s) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    }
  }
  v += "}\n";

  std::string f = "#version 450 core\n";
  f += flat + "in vec4 v_diffuse;\nin float v_fog;\n";
  if (specularOut) f += flat + "in vec4 v_specular;\n";
  if (pixel != nullptr) f += "uniform vec4 u_psConst[8];\n";
  for (unsigned s = 0; s < stages; ++s) {
    f += "in vec4 v_tc" + N(s) + ";\n";
    if (key.stages[s].texture == 1) f += "layout(binding = " + N(s) + ") uniform sampler2D u_tex" + N(s) + ";\n";
    if (key.stages[s].texture == 2) f += "layout(binding = " + N(s) + ") uniform samplerCube u_tex" + N(s) + ";\n";
  }
  f += "uniform vec4 u_tfactor;\nuniform vec4 u_fogColour;\nuniform float u_alphaRef;\n"
       "layout(location = 0) out vec4 o_colour;\n"
       "void main() {\n  vec4 diffuse = v_diffuse;\n  vec4 current = diffuse;\n";
  for (unsigned s = 0; s < stages; ++s) {
    if (pixel != nullptr && (pixel->textures & (1u << s)) == 0) continue;
    const ProgramKey::Stage& st = key.stages[s];
    const std::string t = "tex" + N(s);
    // Point sprites spread every stage's coordinates over the point.
    if (key.pointSprite != 0) f += "  vec4 sprite" + N(s) + " = vec4(gl_PointCoord, 0.0, 1.0);\n";
    const std::string tc = key.pointSprite != 0 ? "sprite" + N(s) : "v_tc" + N(s);
    if (st.texture == 1) {
      // Coordinates snapped to 1/256 of a texel, so that a coordinate
      // that lands on a texel's edge (a quad drawn without the half-pixel
      // shift) chooses the same texel on both axes.
      f += "  vec2 size" + N(s) + " = vec2(textureSize(u_tex" + N(s) + ", 0)) * 256.0;\n";
      f += "  vec4 " + t + " = texture(u_tex" + N(s) + ", floor(" + tc + ".xy * size" + N(s) +
           " + 0.5) / size" + N(s) + ");\n";
    } else if (st.texture == 2) {
      f += "  vec4 " + t + " = texture(u_tex" + N(s) + ", " + tc + ".xyz);\n";
    } else {
      f += "  vec4 " + t + " = vec4(1.0);\n";  // a stage without a texture reads white
    }
    if (pixel != nullptr) continue;
    const std::string colour = Operation(st.colourOp, Argument(st.colourArg[0], s), Argument(st.colourArg[1], s),
                                         Argument(st.colourArg[2], s), "current", t + ".a");
    const std::string alpha = Operation(st.alphaOp, Argument(st.alphaArg[0], s), Argument(st.alphaArg[1], s),
                                        Argument(st.alphaArg[2], s), "current", t + ".a");
    f += "  current = vec4((" + colour + ").rgb, (" + alpha + ").a);\n";
  }
  if (pixel != nullptr) {
    f += specularOut ? "  vec4 specular = v_specular;\n" : "  vec4 specular = vec4(0.0);\n";
    f += "  {\n" + pixel->body + "  current = r0;\n  }\n";
  }
  if (key.fog != 0) f += "  current.rgb = mix(u_fogColour.rgb, current.rgb, v_fog);\n";
  if (key.alphaFunc != 0 && key.alphaFunc != D3DCMP_ALWAYS) {
    // Compared in 8 bits, as Direct3D compares alpha with ALPHAREF.
    f += "  float a = floor(clamp(current.a, 0.0, 1.0) * 255.0 + 0.5);\n";
    f += std::string("  if (!(") + Compare(key.alphaFunc) + ")) discard;\n";
  }
  if (key.opaqueAlpha != 0) f += "  current.a = 1.0;\n";
  f += "  o_colour = current;\n}\n";
  *vertex = v;
  *fragment = f;
}

}  // namespace platform::d3d8
