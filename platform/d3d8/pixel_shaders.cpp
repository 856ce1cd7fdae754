// Pixel shaders: the version 1.0 token stream read and turned into GLSL
// statements that the generated fragment program runs in place of the
// texture stages, one translation per distinct token stream shared by
// every handle made from it; and the device's create, delete, select and
// constant calls.
//
// The registers are those of version 1.0: r0 (the result) and r1, v0 and
// v1 (diffuse and specular), c0..c7 and t0..t3. Values stay within -1..1
// after every instruction, as the version's registers do. Anything the
// reader does not know (an instruction, a register, a modifier, a swizzle
// other than none or alpha replicated, a write mask co-issued over its
// partner's) refuses the whole shader: it is never drawn half understood.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/d3d8/objects.h"

namespace platform::d3d8 {
namespace {

// Tokens read before a stream without an end token is refused.
constexpr size_t kMaxTokens = 4096;

// The instructions, their source counts and their GLSL forms over the
// sources a, b and c.
struct Instruction {
  DWORD opcode;
  unsigned sources;
  const char* form;
};
constexpr Instruction kInstructions[] = {
    {D3DSIO_MOV, 1, "a"},
    {D3DSIO_ADD, 2, "a + b"},
    {D3DSIO_SUB, 2, "a - b"},
    {D3DSIO_MUL, 2, "a * b"},
    {D3DSIO_MAD, 3, "a * b + c"},
    {D3DSIO_LRP, 3, "mix(c, b, a)"},
    {D3DSIO_DP3, 2, "vec4(dot(a.rgb, b.rgb))"},
    {D3DSIO_CND, 3, "mix(c, b, greaterThan(a, vec4(0.5)))"},
};

const Instruction* FindInstruction(DWORD opcode) {
  for (const Instruction& i : kInstructions)
    if (i.opcode == opcode) return &i;
  return nullptr;
}

const char* kChannels = "rgba";

struct Register {
  DWORD type, number;
};

class Reader {
 public:
  Reader(const DWORD* tokens, PixelShaderCode* out) : tokens_(tokens), out_(out) {}

  bool Read() {
    if (tokens_[0] != D3DPS_VERSION(1, 0)) return false;
    at_ = 1;
    for (;;) {
      if (at_ >= kMaxTokens) return false;
      const DWORD token = tokens_[at_++];
      if (token == D3DPS_END_TOKEN) break;
      const DWORD opcode = token & D3DSI_OPCODE_MASK;
      if (opcode == D3DSIO_COMMENT) {
        if ((token & 0x80000000u) != 0) return false;
        at_ += (token & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
        continue;
      }
      // Version 1.0 keeps every other bit of an instruction token clear.
      if ((token & ~DWORD{D3DSI_OPCODE_MASK | D3DSI_COISSUE}) != 0) return false;
      const bool coissue = (token & D3DSI_COISSUE) != 0;
      if (coissue && (opcode == D3DSIO_TEX || opcode == D3DSIO_DEF || opcode == D3DSIO_NOP)) return false;
      if (!coissue && !Flush()) return false;
      bool ok = false;
      switch (opcode) {
        case D3DSIO_NOP: ok = true; break;
        case D3DSIO_DEF: ok = Define(); break;
        case D3DSIO_TEX: ok = Texture(); break;
        default: ok = Arithmetic(opcode, coissue); break;
      }
      if (!ok) return false;
    }
    if (!Flush() || !r0Written_) return false;
    out_->tokens.assign(tokens_, tokens_ + at_);
    std::string head;
    for (unsigned n = 0; n < 8; ++n) {
      head += defined_[n] ? "  const vec4 c" + std::to_string(n) + " = " + definitions_[n] + ";\n"
                          : "  vec4 c" + std::to_string(n) + " = u_psConst[" + std::to_string(n) + "];\n";
    }
    head += "  vec4 r0 = vec4(0.0), r1 = vec4(0.0);\n"
            "  vec4 t0 = vec4(0.0), t1 = vec4(0.0), t2 = vec4(0.0), t3 = vec4(0.0);\n"
            "  vec4 v0 = diffuse, v1 = specular;\n";
    out_->body = head + body_;
    return true;
  }

 private:
  bool Next(DWORD* token) {
    if (at_ >= kMaxTokens) return false;
    *token = tokens_[at_++];
    return (*token & 0x80000000u) != 0;  // every parameter token has bit 31
  }

  static Register RegisterOf(DWORD token) {
    return Register{(token & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT, token & D3DSP_REGNUM_MASK};
  }
  static std::string Name(const Register& r) {
    static const char* kPrefix[] = {"r", "v", "c", "t"};
    return kPrefix[r.type] + std::to_string(r.number);
  }

  // def cN, x, y, z, w: a constant the shader fixes for itself. Every
  // definition comes before the instructions.
  bool Define() {
    DWORD token = 0;
    if (!Next(&token) || seenInstruction_) return false;
    const Register r = RegisterOf(token);
    if ((token & ~DWORD{0x80000000u | D3DSP_REGTYPE_MASK | D3DSP_REGNUM_MASK}) != D3DSP_WRITEMASK_ALL ||
        r.type != D3DSPR_CONST || r.number >= 8 || at_ + 4 > kMaxTokens) {
      return false;
    }
    std::string v = "vec4(";
    for (int i = 0; i < 4; ++i) {
      float f;
      std::memcpy(&f, &tokens_[at_++], 4);
      if (!std::isfinite(f)) return false;
      char text[32];
      std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
      v += std::string(i == 0 ? "" : ", ") + "float(" + text + ")";
    }
    defined_[r.number] = true;
    definitions_[r.number] = v + ")";
    return true;
  }

  // tex tN: stage N's texture at its coordinates. Texture loads come
  // before arithmetic, once a stage.
  bool Texture() {
    DWORD token = 0;
    if (!Next(&token) || seenArithmetic_) return false;
    const Register r = RegisterOf(token);
    if ((token & ~DWORD{0x80000000u | D3DSP_REGTYPE_MASK | D3DSP_REGNUM_MASK}) != D3DSP_WRITEMASK_ALL ||
        r.type != D3DSPR_TEXTURE || r.number >= 4 || (out_->textures & (1u << r.number)) != 0) {
      return false;
    }
    out_->textures |= static_cast<uint8_t>(1u << r.number);
    body_ += "  t" + std::to_string(r.number) + " = tex" + std::to_string(r.number) + ";\n";
    seenInstruction_ = true;
    return true;
  }

  bool Source(std::string* out) {
    DWORD token = 0;
    if (!Next(&token)) return false;
    const Register r = RegisterOf(token);
    if ((token & 0x0000F800u) != 0 || (token & 0x80000000u) == 0) return false;
    switch (r.type) {
      case D3DSPR_TEMP:
      case D3DSPR_INPUT:
        if (r.number >= 2) return false;
        break;
      case D3DSPR_CONST:
        if (r.number >= 8) return false;
        break;
      case D3DSPR_TEXTURE:
        if (r.number >= 4 || (out_->textures & (1u << r.number)) == 0) return false;
        break;
      default:
        return false;
    }
    if (r.type == D3DSPR_INPUT && r.number == 1) out_->specular = true;
    std::string v = Name(r);
    // Version 1.0 registers hold -1..1, constants included (set or
    // defined): a wider one is clamped as it is read.
    if (r.type == D3DSPR_CONST) v = "clamp(" + v + ", -1.0, 1.0)";
    switch (token & D3DSP_SWIZZLE_MASK) {
      case D3DSP_NOSWIZZLE: break;
      case D3DSP_REPLICATEALPHA: v = "vec4(" + v + ".a)"; break;
      default: return false;
    }
    switch (token & D3DSP_SRCMOD_MASK) {
      case D3DSPSM_NONE: break;
      case D3DSPSM_NEG: v = "(-" + v + ")"; break;
      case D3DSPSM_BIAS: v = "(" + v + " - 0.5)"; break;
      case D3DSPSM_BIASNEG: v = "(0.5 - " + v + ")"; break;
      case D3DSPSM_SIGN: v = "(2.0 * " + v + " - 1.0)"; break;
      case D3DSPSM_SIGNNEG: v = "(1.0 - 2.0 * " + v + ")"; break;
      case D3DSPSM_COMP: v = "(1.0 - " + v + ")"; break;
      default: return false;
    }
    *out = v;
    return true;
  }

  // An arithmetic instruction: its value is worked out at once, written
  // when its group (it and a co-issued partner) is complete, so that
  // partners read what the registers held before either.
  bool Arithmetic(DWORD opcode, bool coissue) {
    const Instruction* instruction = FindInstruction(opcode);
    if (instruction == nullptr) return false;
    DWORD token = 0;
    if (!Next(&token)) return false;
    const Register r = RegisterOf(token);
    const DWORD mask = (token >> 16) & 0xF;
    const DWORD modifier = token & 0x00F00000u;
    const DWORD shift = (token & D3DSP_DSTSHIFT_MASK) >> D3DSP_DSTSHIFT_SHIFT;
    if ((token & 0x0000F800u) != 0 || r.type != D3DSPR_TEMP || r.number >= 2 || mask == 0 ||
        (modifier != 0 && modifier != D3DSPDM_SATURATE) || (shift != 0 && shift != 1 && shift != 2 && shift != 15)) {
      return false;
    }
    std::string args[3];
    for (unsigned i = 0; i < instruction->sources; ++i)
      if (!Source(&args[i])) return false;
    if (coissue) {
      // The partner of the instruction just before, never over its channels.
      if (pending_.size() != 1) return false;
      if (pending_[0].reg == r.number && (pending_[0].mask & mask) != 0) return false;
    }
    std::string value;
    for (const char* c = instruction->form; *c != '\0'; ++c) {
      if ((*c == 'a' || *c == 'b' || *c == 'c') && (c == instruction->form || !std::isalnum(c[-1])) &&
          !std::isalnum(c[1])) {
        value += args[*c - 'a'];
      } else {
        value += *c;
      }
    }
    if (shift == 1) value = "2.0 * (" + value + ")";
    if (shift == 2) value = "4.0 * (" + value + ")";
    if (shift == 15) value = "0.5 * (" + value + ")";
    value = modifier == D3DSPDM_SATURATE ? "clamp(" + value + ", 0.0, 1.0)" : "clamp(" + value + ", -1.0, 1.0)";
    const std::string temp = "p" + std::to_string(temps_++);
    body_ += "  vec4 " + temp + " = " + value + ";\n";
    pending_.push_back(Pending{r.number, mask, temp});
    if (r.number == 0) r0Written_ = true;
    seenInstruction_ = seenArithmetic_ = true;
    return true;
  }

  bool Flush() {
    for (const Pending& p : pending_) {
      const std::string reg = "r" + std::to_string(p.reg);
      if (p.mask == 0xF) {
        body_ += "  " + reg + " = " + p.temp + ";\n";
        continue;
      }
      std::string channels;
      for (int i = 0; i < 4; ++i)
        if ((p.mask & (1u << i)) != 0) channels += kChannels[i];
      body_ += "  " + reg + "." + channels + " = " + p.temp + "." + channels + ";\n";
    }
    pending_.clear();
    return true;
  }

  struct Pending {
    DWORD reg, mask;
    std::string temp;
  };

  const DWORD* tokens_;
  PixelShaderCode* out_;
  size_t at_ = 0;
  std::string body_;
  std::vector<Pending> pending_;
  unsigned temps_ = 0;
  bool defined_[8] = {};
  std::string definitions_[8];
  bool seenInstruction_ = false, seenArithmetic_ = false, r0Written_ = false;
};

}  // namespace

bool TranslatePixelShader(const DWORD* tokens, PixelShaderCode* out) {
  *out = PixelShaderCode{};
  Reader reader(tokens, out);
  if (reader.Read()) return true;
  *out = PixelShaderCode{};
  return false;
}

HRESULT Device::CreatePixelShader(const DWORD* function, DWORD* handle) {
  LogCall("CreatePixelShader");
  if (handle == nullptr) return Invalid();
  *handle = 0;
  if (function == nullptr || ActiveProfile().pixelShaderVersion < D3DPS_VERSION(1, 0)) return Invalid();
  // The stream's length is known only once it is read.
  auto code = std::make_unique<PixelShaderCode>();
  if (!TranslatePixelShader(function, code.get())) return Invalid();
  size_t index = 0;
  const auto known = pixelCodeIndex_.find(code->tokens);
  if (known != pixelCodeIndex_.end()) {
    index = known->second;
  } else {
    index = pixelCodes_.size();
    pixelCodeIndex_[code->tokens] = index;
    pixelCodes_.push_back(std::move(code));
  }
  const DWORD created = nextPixelShader_++;
  pixelShaders_[created] = index;
  *handle = created;
  return D3D_OK;
}

HRESULT Device::SetPixelShader(DWORD handle) {
  LogCall("SetPixelShader", handle);
  size_t code = 0;
  if (handle != 0) {
    const auto found = pixelShaders_.find(handle);
    if (found == pixelShaders_.end()) return Invalid();
    code = found->second + 1;
  }
  pixelShader_ = handle;
  if (code != pixelCode_) {
    pixelCode_ = code;
    keyDirty_ = true;
  }
  return D3D_OK;
}

HRESULT Device::DeletePixelShader(DWORD handle) {
  LogCall("DeletePixelShader", handle);
  if (pixelShaders_.erase(handle) != 1) return Invalid();
  // The translation stays: the same stream made again reuses it.
  if (pixelShader_ == handle) {
    pixelShader_ = 0;
    pixelCode_ = 0;
    keyDirty_ = true;
  }
  return D3D_OK;
}

HRESULT Device::SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) {
  LogCall("SetPixelShaderConstant", reg, count);
  if (data == nullptr || reg >= 8 || count > 8 - reg) return Invalid();
  std::memcpy(&pixelConstants_[reg][0], data, static_cast<size_t>(count) * 16);
  ++generations_[2];
  return D3D_OK;
}

unsigned Device::PixelShaderTranslations() const { return static_cast<unsigned>(pixelCodes_.size()); }

}  // namespace platform::d3d8
