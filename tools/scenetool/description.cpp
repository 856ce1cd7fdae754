// The description parser of description.h. Every name a statement refers
// to must have been declared above it, so that an error points at the
// line that is wrong.
#include "tools/scenetool/description.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace scene {

namespace {

// Reads a scene or model text line by line into a Description and stops at the first error. Parse
// splits a line into words_ and hands it to Statement, which routes it by the open block to the
// world, clump or UV animation handler, or else treats it as a top-level statement. Handlers read
// words_ by position and store declarations in out_, where later lines look names up. A failure
// goes through Fail, which records the current line_, and its false result is passed straight up.
class Parser {
 public:
  Parser(const std::string& path, Description* out, ParseError* error) : path_(path), out_(out), error_(error) {}

  bool Parse(const std::string& text) {
    std::istringstream lines(text);
    std::string raw;
    while (std::getline(lines, raw)) {
      // Counted before blank and comment lines are skipped, so reported numbers match the text.
      ++line_;
      // A hash starts a comment even inside a word, so no name or file can contain one. Splitting
      // at white space likewise rules out names with spaces.
      const size_t hash = raw.find('#');
      if (hash != std::string::npos) raw.erase(hash);
      std::istringstream in(raw);
      words_.clear();
      for (std::string w; in >> w;) words_.push_back(w);
      if (words_.empty()) continue;
      if (!Statement()) return false;
    }
    if (!started_) return Fail("the description is empty: it starts with scene or model");
    if (block_ != kNone) {
      // Points the error at the line that opened the block instead of the last line read.
      line_ = blockLine_;
      return Fail("this block has no end");
    }
    // A second clump is already refused at its own line, so this catches a model that has none.
    if (out_->model && out_->clumps.size() != 1) return Fail("a model is exactly one clump");
    return true;
  }

 private:
  // Blocks do not nest: one is open at a time, and kNone means top level.
  enum Block { kNone, kWorld, kClump, kUVAnim };

  // Returns false whatever the text, so that callers can report and leave in one statement.
  bool Fail(const std::string& text) {
    *error_ = ParseError{path_, line_, text};
    return false;
  }

  // Records its own error, so callers return a plain false after it and must not call Fail again.
  // 31 characters pass, 32 do not.
  bool Name(const std::string& word) {
    if (word.size() > 31) return Fail("name longer than 31 characters: " + word);
    return true;
  }

  // Word i - 1 must exist, as the message quotes it. Callers ensure this by reading operands from
  // left to right and stopping at the first one that fails.
  bool Float(size_t i, float* out) {
    if (i >= words_.size()) return Fail("a number is missing after " + words_[i - 1]);
    char* end = nullptr;
    const float value = std::strtof(words_[i].c_str(), &end);
    // The whole word must be consumed, so 1.5x is refused. The finite test turns away inf, nan and
    // values that overflow a float, such as 1e99.
    if (end != words_[i].c_str() + words_[i].size() || !std::isfinite(value)) return Fail("not a number: " + words_[i]);
    *out = value;
    return true;
  }

  bool Int(size_t i, int low, int high, int* out) {
    if (i >= words_.size()) return Fail("a number is missing after " + words_[i - 1]);
    char* end = nullptr;
    // Base 0 accepts prefixes: 0x10 reads as 16 and 010 as 8.
    const long value = std::strtol(words_[i].c_str(), &end, 0);
    if (end != words_[i].c_str() + words_[i].size() || value < low || value > high)
      return Fail("not a number from " + std::to_string(low) + " to " + std::to_string(high) + ": " + words_[i]);
    *out = static_cast<int>(value);
    return true;
  }

  // The transform steps from word i on.
  bool ParseTransform(size_t i, Transform* out) {
    // Takes every remaining word, so a transform has to come last on its line. With i = 2,
    // "translate 1 2 3 rotate 0 1 0 90" moves i to 6 and then to 11, the end. Steps are kept in
    // the order written, and no words at all gives an empty transform.
    while (i < words_.size()) {
      TransformStep step{};
      int count;
      if (words_[i] == "translate") {
        step.kind = TransformStep::kTranslate;
        count = 3;
      } else if (words_[i] == "rotate") {
        step.kind = TransformStep::kRotate;
        count = 4;
      } else if (words_[i] == "scale") {
        step.kind = TransformStep::kScale;
        count = 3;
      } else {
        return Fail("unknown transform " + words_[i]);
      }
      for (int k = 0; k < count; ++k)
        if (!Float(i + 1 + k, &step.values[k])) return false;
      out->push_back(step);
      i += 1 + count;
    }
    return true;
  }

  const MaterialDecl* FindMaterial(const std::string& name) {
    for (const MaterialDecl& m : out_->materials)
      if (m.name == name) return &m;
    return nullptr;
  }
  bool HasFrame(const ClumpDecl& clump, const std::string& name) {
    for (const FrameDecl& f : clump.frames)
      if (f.name == name) return true;
    return false;
  }
  bool NeedMaterial(const std::string& name) {
    if (FindMaterial(name) == nullptr) return Fail("no material named " + name);
    return true;
  }
  // The frame a member hangs on; with no frame declared yet, an identity
  // root named "root" stands in.
  bool NeedFrame(ClumpDecl& clump, const std::string& name) {
    // Only the literal name root gets this treatment. Once added, the frame is an ordinary one:
    // later members find it through HasFrame, and a later "frame root" line is refused as a
    // duplicate.
    if (clump.frames.empty() && name == "root") {
      clump.frames.push_back(FrameDecl{"root", "", {}, line_, {}});
      return true;
    }
    if (!HasFrame(clump, name)) return Fail("no frame named " + name + " in clump " + clump.name);
    return true;
  }

  // The array goes on the owner the statement above named.
  bool UserDataStatement() {
    // The owner is left set afterwards, so several userdata lines in a row add arrays to the same
    // owner.
    if (userDataOwner_ == nullptr) return Fail("userdata follows a material, frame or atomic line");
    // Three words are enough: a name and a type without values declare an empty array.
    if (words_.size() < 3) return Fail("userdata NAME int|float|string VALUE...");
    UserDataDecl decl;
    decl.name = words_[1];
    decl.line = line_;
    const std::string& type = words_[2];
    if (type == "int") decl.type = 1;
    else if (type == "float") decl.type = 2;
    else if (type == "string") decl.type = 3;
    else return Fail("userdata type is int, float or string: " + type);
    // Values are stored as the words written; numbers are parsed here only to check them. A string
    // value is a single word.
    for (size_t i = 3; i < words_.size(); ++i) {
      if (decl.type == 1) {
        char* end = nullptr;
        // Parsed wider than 32 bits so that the range test can see an overflow. Where long has 32
        // bits, strtol would clamp 3000000000 to INT32_MAX and the value would pass.
        const long long value = std::strtoll(words_[i].c_str(), &end, 0);
        if (end != words_[i].c_str() + words_[i].size() || value < INT32_MIN || value > INT32_MAX)
          return Fail("not a 32-bit integer: " + words_[i]);
      } else if (decl.type == 2) {
        float value;
        if (!Float(i, &value)) return false;
      }
      decl.values.push_back(words_[i]);
    }
    userDataOwner_->push_back(decl);
    return true;
  }

  bool Statement() {
    const std::string& key = words_[0];
    // Tested before the blocks, because userdata is valid both at top level after a material and
    // inside a clump after a frame or atomic.
    if (started_ && key == "userdata") return UserDataStatement();
    // The pointer aims into an element of a vector that may move when it grows. Clearing it on
    // every other statement, before anything is added, keeps it from dangling and ties userdata to
    // the line directly above, blank and comment lines aside.
    userDataOwner_ = nullptr;
    if (!started_) {
      if (key != "scene" && key != "model") return Fail("a description starts with scene or model");
      if (words_.size() != 1) return Fail(key + " takes nothing more");
      out_->model = key == "model";
      started_ = true;
      return true;
    }
    // An open block takes every line, so top-level keywords are refused until its end line.
    if (block_ == kWorld) return WorldLine();
    if (block_ == kUVAnim) return UVAnimLine();
    if (block_ == kClump) return ClumpLine();
    if (key == "texture") return TextureStatement();
    if (key == "dictionary") {
      if (words_.size() != 2) return Fail("dictionary takes one file");
      out_->dictionaries.emplace_back(words_[1], line_);
      return true;
    }
    if (key == "material") return MaterialStatement();
    if (key == "world") return WorldStatement();
    if (key == "uvanim") return UVAnimStatement();
    if (key == "clump") {
      // The size test comes first so that words_[1] exists when Name reads it. The second half
      // picks the result: a wrong word count still needs its message, while Name has already
      // recorded one.
      if (words_.size() != 2 || !Name(words_[1])) return words_.size() != 2 ? Fail("clump takes one name") : false;
      if (out_->model && !out_->clumps.empty()) return Fail("a model is exactly one clump");
      for (const ClumpDecl& c : out_->clumps)
        if (c.name == words_[1]) return Fail("two clumps named " + words_[1]);
      ClumpDecl clump;
      clump.name = words_[1];
      clump.line = line_;
      // Stored before its contents are read; ClumpLine then fills in the last clump in the list.
      out_->clumps.push_back(clump);
      block_ = kClump;
      blockLine_ = line_;
      return true;
    }
    if (key == "instance") {
      if (out_->model) return Fail("a model has no instances");
      if (words_.size() < 2) return Fail("instance names a clump");
      bool known = false;
      for (const ClumpDecl& c : out_->clumps) known = known || c.name == words_[1];
      if (!known) return Fail("no clump named " + words_[1]);
      InstanceDecl instance{words_[1], {}, line_};
      if (!ParseTransform(2, &instance.transform)) return false;
      out_->instances.push_back(instance);
      return true;
    }
    // Reached only with no block open, since the block handlers take their own end lines.
    if (key == "end") return Fail("end without a world or clump");
    return Fail("unknown statement " + key);
  }

  bool TextureStatement() {
    if (words_.size() < 2 || !Name(words_[1])) return words_.size() < 2 ? Fail("texture takes a name") : false;
    TextureDecl t;
    t.name = words_[1];
    t.line = line_;
    size_t i = 2;
    // The file is optional, and the word after the name counts as one unless it is an option
    // keyword. In "texture brick filter 2" no file is set and parsing goes on at filter.
    if (i < words_.size() && words_[i] != "filter" && words_[i] != "address") t.file = words_[i++];
    while (i < words_.size()) {
      if (words_[i] == "filter") {
        if (!Int(i + 1, 0, 255, &t.filter)) return false;
        i += 2;
      } else if (words_[i] == "address") {
        if (!Int(i + 1, 0, 15, &t.addressU) || !Int(i + 2, 0, 15, &t.addressV)) return false;
        i += 3;
      } else {
        return Fail("unknown texture option " + words_[i]);
      }
    }
    for (const TextureDecl& other : out_->textures)
      if (other.name == t.name) return Fail("two textures named " + t.name);
    out_->textures.push_back(t);
    return true;
  }

  bool MaterialStatement() {
    if (words_.size() < 2 || !Name(words_[1])) return words_.size() < 2 ? Fail("material takes a name") : false;
    if (FindMaterial(words_[1]) != nullptr) return Fail("two materials named " + words_[1]);
    MaterialDecl m;
    m.name = words_[1];
    m.line = line_;
    // Options come in any order, and each branch steps i past its keyword and operands: color
    // takes four numbers and moves by 5. Repeating an option overwrites the earlier value, except
    // uvanim, which appends.
    for (size_t i = 2; i < words_.size();) {
      if (words_[i] == "color") {
        for (int k = 0; k < 4; ++k) {
          int value = 0;
          if (!Int(i + 1 + k, 0, 255, &value)) return false;
          m.color[k] = static_cast<uint8_t>(value);
        }
        i += 5;
      } else if (words_[i] == "texture") {
        if (i + 1 >= words_.size()) return Fail("texture names a texture");
        // A dictionary's textures are known only when it is read.
        bool known = !out_->dictionaries.empty();
        for (const TextureDecl& t : out_->textures) known = known || t.name == words_[i + 1];
        if (!known) return Fail("no texture named " + words_[i + 1]);
        m.texture = words_[i + 1];
        i += 2;
      } else if (words_[i] == "effect") {
        if (!Int(i + 1, 1, 6, &m.effect)) return false;
        i += 2;
      } else if (words_[i] == "blend") {
        if (!Int(i + 1, 1, 11, &m.dualSource) || !Int(i + 2, 1, 11, &m.dualDestination)) return false;
        i += 3;
      } else if (words_[i] == "dual") {
        if (i + 1 >= words_.size()) return Fail("dual names a texture");
        bool known = !out_->dictionaries.empty();
        for (const TextureDecl& t : out_->textures) known = known || t.name == words_[i + 1];
        if (!known) return Fail("no texture named " + words_[i + 1]);
        m.dualTexture = words_[i + 1];
        i += 2;
      } else if (words_[i] == "bump") {
        if (i + 2 >= words_.size()) return Fail("bump names a texture and its coefficient");
        if (!KnownTexture(words_[i + 1])) return Fail("no texture named " + words_[i + 1]);
        m.bumpTexture = words_[i + 1];
        if (!Float(i + 2, &m.bumpCoefficient)) return false;
        i += 3;
      } else if (words_[i] == "env") {
        if (i + 3 >= words_.size()) return Fail("env names a texture, its coefficient and its frame-buffer alpha flag");
        if (!KnownTexture(words_[i + 1])) return Fail("no texture named " + words_[i + 1]);
        m.envTexture = words_[i + 1];
        if (!Float(i + 2, &m.envCoefficient)) return false;
        if (m.envCoefficient < 0.0f || m.envCoefficient > 1.0f) return Fail("an environment coefficient lies in 0..1");
        if (!Int(i + 3, 0, 1, &m.envFrameBufferAlpha)) return false;
        i += 4;
      } else if (words_[i] == "uvanim") {
        if (i + 1 >= words_.size()) return Fail("uvanim names a UV animation");
        bool known = false;
        for (const UVAnimDecl& a : out_->uvAnims) known = known || a.name == words_[i + 1];
        if (!known) return Fail("no UV animation named " + words_[i + 1]);
        // Tested before the push, so the ninth name is the one refused.
        if (m.uvAnims.size() == 8) return Fail("a material plays at most 8 UV animations");
        m.uvAnims.push_back(words_[i + 1]);
        i += 2;
      } else if (words_[i] == "surface") {
        for (int k = 0; k < 3; ++k)
          if (!Float(i + 1 + k, &m.surface[k])) return false;
        i += 4;
      } else {
        return Fail("unknown material option " + words_[i]);
      }
    }
    // These checks wait until all words are read, so that effect may stand before or after the
    // options that depend on it. Only the stored values are tested, so a blend of 5 and 6 counts
    // as not set.
    if ((!m.dualTexture.empty() || m.dualSource != 5 || m.dualDestination != 6) && m.effect != 4 && m.effect != 6)
      return Fail("dual and blend belong to effect 4 or 6");
    if (!m.bumpTexture.empty() && m.effect != 1 && m.effect != 3) return Fail("bump belongs to effect 1 or 3");
    if (!m.envTexture.empty() && m.effect != 2 && m.effect != 3) return Fail("env belongs to effect 2 or 3");
    out_->materials.push_back(m);
    // Taken from the stored element after the push, not from the local m, which is gone when this
    // returns.
    userDataOwner_ = &out_->materials.back().userData;
    return true;
  }

  // A texture declared above, or possibly one of a dictionary read above.
  bool KnownTexture(const std::string& name) const {
    // A single dictionary line makes every name pass, because its contents are not read during
    // parsing. Without one, the name must match a texture statement.
    bool known = !out_->dictionaries.empty();
    for (const TextureDecl& t : out_->textures) known = known || t.name == name;
    return known;
  }

  bool UVAnimStatement() {
    if (out_->model) return Fail("a model has no UV animations");
    if (words_.size() < 3 || !Name(words_[1])) return words_.size() < 3 ? Fail("uvanim NAME affine|param [duration D]") : false;
    for (const UVAnimDecl& a : out_->uvAnims)
      if (a.name == words_[1]) return Fail("two UV animations named " + words_[1]);
    UVAnimDecl a;
    a.name = words_[1];
    a.line = line_;
    if (words_[2] == "param") a.param = true;
    else if (words_[2] != "affine") return Fail("a UV animation is affine or param: " + words_[2]);
    // The duration can be given only on this line, because UVAnimLine checks each key against it
    // as the key is read.
    if (words_.size() == 5 && words_[3] == "duration") {
      if (!Float(4, &a.duration)) return false;
      // Zero is refused as well as negative numbers.
      if (!(a.duration > 0)) return Fail("a duration is above 0");
    } else if (words_.size() != 3) {
      return Fail("uvanim NAME affine|param [duration D]");
    }
    out_->uvAnims.push_back(a);
    block_ = kUVAnim;
    blockLine_ = line_;
    return true;
  }

  bool UVAnimLine() {
    UVAnimDecl& a = out_->uvAnims.back();
    const std::string& key = words_[0];
    if (key == "end") {
      if (words_.size() != 1) return Fail("end takes nothing more");
      if (a.nodes.empty()) return Fail("a UV animation has a node");
      // A node can gain keys until the block closes, so the minimum can be checked only here.
      // line_ is moved back so that the error names the short node, not the end line.
      for (const UVNodeDecl& n : a.nodes)
        if (n.keys.size() < 2) {
          line_ = n.line;
          return Fail("a node has two keys or more");
        }
      block_ = kNone;
      return true;
    }
    if (key == "node") {
      if (words_.size() != 2) return Fail("node 0|1|none");
      if (a.nodes.size() == 8) return Fail("a UV animation has at most 8 nodes");
      UVNodeDecl n;
      n.line = line_;
      // none is stored as 2, next to matrix numbers 0 and 1.
      if (words_[1] == "0") n.matrix = 0;
      else if (words_[1] == "1") n.matrix = 1;
      else if (words_[1] == "none") n.matrix = 2;
      else return Fail("a node drives matrix 0, 1 or none: " + words_[1]);
      a.nodes.push_back(n);
      return true;
    }
    if (key == "key") {
      if (a.nodes.empty()) return Fail("a key follows its node line");
      // The keyword, a time and exactly six values; a key has no optional parts.
      if (words_.size() != 8) return Fail("key T V1 V2 V3 V4 V5 V6");
      UVKeyDecl k;
      k.line = line_;
      if (!Float(1, &k.time)) return false;
      for (int i = 0; i < 6; ++i)
        if (!Float(2 + i, &k.values[i])) return false;
      // Keys go to the most recent node, so a new node line closes the one before it.
      std::vector<UVKeyDecl>& keys = a.nodes.back().keys;
      if (keys.empty() && k.time != 0) return Fail("a node's first key is at time 0");
      // Equal times are allowed: 0, 1, 1 passes, while 0, 1, 0.5 fails at the third key. A key
      // exactly at the duration is accepted too.
      if (!keys.empty() && k.time < keys.back().time) return Fail("a node's keys are in time order");
      if (k.time > a.duration) return Fail("a key after the duration");
      keys.push_back(k);
      return true;
    }
    return Fail("a UV animation holds node and key lines and its end");
  }

  // Unlike the other checks, false here records no error: it only means that the word is not a
  // format word, and the caller reports it as unknown. Flags are ORed in, so order and repeats
  // make no difference.
  bool FormatWord(const std::string& word, uint32_t* format) {
    if (word == "strips") *format |= kFormatStrips;
    else if (word == "lit") *format |= kFormatLit;
    else if (word == "modulate") *format |= kFormatModulate;
    else return false;
    return true;
  }

  bool WorldStatement() {
    if (out_->model) return Fail("a model has no world");
    // There is one world record, and this flag alone tells whether a world statement was seen, so
    // it also catches a second one.
    if (out_->world.present) return Fail("a scene has one world");
    WorldDecl& w = out_->world;
    w.present = true;
    w.line = line_;
    for (size_t i = 1; i < words_.size();) {
      if (words_[i] == "sector-triangles") {
        if (!Int(i + 1, 1, 65535, &w.sectorTriangles)) return false;
        i += 2;
      } else if (words_[i] == "effects") {
        w.effects = true;
        ++i;
      } else if (FormatWord(words_[i], &w.format)) {
        ++i;
      } else {
        return Fail("unknown world option " + words_[i]);
      }
    }
    block_ = kWorld;
    blockLine_ = line_;
    return true;
  }

  bool WorldLine() {
    if (words_[0] == "end") {
      if (words_.size() != 1) return Fail("end takes nothing more");
      block_ = kNone;
      return true;
    }
    if (words_[0] != "mesh") return Fail("a world holds mesh lines and its end");
    if (words_.size() < 2) return Fail("mesh names an OBJ file");
    MeshDecl mesh{words_[1], "", line_};
    // The material is recognised only with exactly four words; "mesh a.obj material" has three and
    // gets the usage message.
    if (words_.size() == 4 && words_[2] == "material") {
      if (!NeedMaterial(words_[3])) return false;
      mesh.material = words_[3];
    } else if (words_.size() != 2) {
      return Fail("mesh OBJ [material M]");
    }
    out_->world.meshes.push_back(mesh);
    return true;
  }

  bool ClumpLine() {
    ClumpDecl& clump = out_->clumps.back();
    const std::string& key = words_[0];
    if (key == "end") {
      if (words_.size() != 1) return Fail("end takes nothing more");
      // Guarantees that a finished clump has at least one frame. The added root carries the number
      // of the end line.
      if (clump.frames.empty()) clump.frames.push_back(FrameDecl{"root", "", {}, line_, {}});
      block_ = kNone;
      return true;
    }
    if (key == "frame") {
      if (words_.size() < 2 || !Name(words_[1])) return words_.size() < 2 ? Fail("frame takes a name") : false;
      if (HasFrame(clump, words_[1])) return Fail("two frames named " + words_[1]);
      FrameDecl frame{words_[1], "", {}, line_, {}};
      size_t i = 2;
      // parent is accepted only directly after the name; anything later is read as a transform
      // step.
      if (i < words_.size() && words_[i] == "parent") {
        if (i + 1 >= words_.size()) return Fail("parent names a frame");
        // The new frame is not in the list yet, so it cannot name itself. Parents therefore stand
        // before their children in clump.frames, and the hierarchy has no cycles.
        if (!HasFrame(clump, words_[i + 1])) return Fail("no frame named " + words_[i + 1]);
        frame.parent = words_[i + 1];
        i += 2;
      }
      if (!ParseTransform(i, &frame.transform)) return false;
      clump.frames.push_back(frame);
      // Taken after the push, so it points into the stored frame and not the local one.
      userDataOwner_ = &clump.frames.back().userData;
      return true;
    }
    if (key == "atomic") {
      if (words_.size() < 3) return Fail("atomic FRAME OBJ [material M] [flags F] [strips] [lit] [modulate]");
      // May add the implicit root frame, so it changes the clump as well as checking the name.
      if (!NeedFrame(clump, words_[1])) return false;
      AtomicDecl atomic;
      atomic.frame = words_[1];
      atomic.obj = words_[2];
      atomic.line = line_;
      for (size_t i = 3; i < words_.size();) {
        if (words_[i] == "material") {
          if (i + 1 >= words_.size()) return Fail("material names a material");
          if (!NeedMaterial(words_[i + 1])) return false;
          atomic.material = words_[i + 1];
          i += 2;
        } else if (words_[i] == "flags") {
          if (!Int(i + 1, 0, 255, &atomic.flags)) return false;
          i += 2;
        } else if (words_[i] == "effects") {
          atomic.effects = true;
          ++i;
        } else if (FormatWord(words_[i], &atomic.format)) {
          ++i;
        } else {
          return Fail("unknown atomic option " + words_[i]);
        }
      }
      clump.atomics.push_back(atomic);
      userDataOwner_ = &clump.atomics.back().userData;
      return true;
    }
    if (key == "light") {
      if (words_.size() < 3) return Fail("light FRAME TYPE [color R G B] [radius R] [cone DEG] [flags F]");
      if (!NeedFrame(clump, words_[1])) return false;
      LightDecl light;
      light.frame = words_[1];
      light.line = line_;
      const std::string& type = words_[2];
      // Any word other than these names is read as a number from 0 to 255, so "light root 128"
      // declares the same type as "light root point".
      if (type == "directional") light.type = 1;
      else if (type == "ambient") light.type = 2;
      else if (type == "point") light.type = 128;
      else if (type == "spot") light.type = 129;
      else if (type == "softspot") light.type = 130;
      else if (!Int(2, 0, 255, &light.type)) return false;
      for (size_t i = 3; i < words_.size();) {
        if (words_[i] == "color") {
          for (int k = 0; k < 3; ++k)
            if (!Float(i + 1 + k, &light.color[k])) return false;
          i += 4;
        } else if (words_[i] == "radius") {
          if (!Float(i + 1, &light.radius)) return false;
          i += 2;
        } else if (words_[i] == "cone") {
          if (!Float(i + 1, &light.coneDegrees)) return false;
          // Marks that the option was given, since any finite number is accepted and none is left
          // over to mean absent. The camera's flags below work the same way.
          light.hasCone = true;
          i += 2;
        } else if (words_[i] == "flags") {
          if (!Int(i + 1, 0, 255, &light.flags)) return false;
          i += 2;
        } else {
          return Fail("unknown light option " + words_[i]);
        }
      }
      clump.lights.push_back(light);
      return true;
    }
    if (key == "camera") {
      if (words_.size() < 2) return Fail("camera FRAME [window W H] [offset X Y] [near N] [far F] [fog D] [parallel]");
      if (!NeedFrame(clump, words_[1])) return false;
      CameraDecl camera;
      camera.frame = words_[1];
      camera.line = line_;
      for (size_t i = 2; i < words_.size();) {
        const std::string& w = words_[i];
        if (w == "window") {
          // The second number is read only if the first succeeds, so an error names the first bad
          // operand.
          if (!Float(i + 1, &camera.window[0]) || !Float(i + 2, &camera.window[1])) return false;
          camera.hasWindow = true;
          i += 3;
        } else if (w == "offset") {
          if (!Float(i + 1, &camera.offset[0]) || !Float(i + 2, &camera.offset[1])) return false;
          camera.hasOffset = true;
          i += 3;
        } else if (w == "near") {
          if (!Float(i + 1, &camera.nearClip)) return false;
          camera.hasNear = true;
          i += 2;
        } else if (w == "far") {
          if (!Float(i + 1, &camera.farClip)) return false;
          camera.hasFar = true;
          i += 2;
        } else if (w == "fog") {
          if (!Float(i + 1, &camera.fog)) return false;
          camera.hasFog = true;
          i += 2;
        } else if (w == "parallel") {
          camera.parallel = true;
          ++i;
        } else {
          return Fail("unknown camera option " + w);
        }
      }
      clump.cameras.push_back(camera);
      return true;
    }
    return Fail("a clump holds frame, atomic, light and camera lines and its end");
  }

  std::string path_;
  Description* out_;
  ParseError* error_;
  // The words of the current line, replaced for each line; not empty whenever Statement runs, so
  // words_[0] is valid in the handlers.
  std::vector<std::string> words_;
  // Counts from 1 and is both stamped on declarations and reported by Fail, so it must be set
  // before Fail is called.
  int line_ = 0;
  bool started_ = false;
  Block block_ = kNone;
  // The line that opened the current block, used only to report a missing end.
  int blockLine_ = 0;
  std::vector<UserDataDecl>* userDataOwner_ = nullptr;  // where a userdata line goes
};

}  // namespace

// The output is cleared first, so nothing from an earlier parse survives. After a failure it still
// holds what was read before the bad line, so callers must check the result. `error` is written
// only on failure.
bool ParseDescription(const std::string& text, const std::string& path, Description* out, ParseError* error) {
  *out = Description();
  out->path = path;
  // Either separator, as the game's names use both.
  const size_t slash = path.find_last_of("/\\");
  // Keeps the trailing separator so that a file name can be appended directly: levels/a.txt gives
  // levels/, and a bare a.txt gives an empty folder.
  out->folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  Parser parser(path, out, error);
  return parser.Parse(text);
}

}  // namespace scene
