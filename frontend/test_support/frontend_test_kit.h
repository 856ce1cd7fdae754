// The front end's test kit.
//
// FrontEndTestPlatform: a file-backed test platform whose textures are
// fakes of a given size, found by name without regard to case.
// RecordingSeam: a drawing seam that keeps every request (installed for
// its lifetime). SyntheticFontRecord: a 7200-byte font record with known
// metrics (glyph of code c: width 6 + c % 3, height 16, 1 before, 2 after;
// spacing A 0.5, B 0.25; line height 18; space width 5), and its program
// text. FrontEndHarness: brings the real host up, registers the generic
// libraries, assembles a program text, loads it, and steps frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/menu_draw_seam.h"
#include "frontend/menu_script_handler.h"
#include "base/test_support/test_platform.h"

class FakeTexture : public CPlatformTexture {
 public:
  FakeTexture(std::string name, int32_t width, int32_t height) : name_(std::move(name)), width_(width), height_(height) {}
  const char* GetName() override { return name_.c_str(); }
  void Release() override {}
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }

 private:
  std::string name_;
  int32_t width_, height_;
};

class FrontEndTestPlatform : public CTestPlatform {
 public:
  FakeTexture* AddTexture(const std::string& name, int32_t width, int32_t height);
  CPlatformTexture* LoadTexture(int32_t dictionary, const char* name, const char* mask, bool alphaMask) override;
  CPlatformTexture* LoadTextureDefault(int32_t dictionary, const char* name) override;
  CPlatformTexture* FindTexture(const char* name, int32_t dictionary) override;
  void ReleaseTexture(CPlatformTexture*) override {}
  // Every load asked for, as "name" or "default:name".
  std::vector<std::string> loads;
  // Lookups by name so far.
  int finds = 0;

 private:
  FakeTexture* Find(const char* name);
  std::vector<std::unique_ptr<FakeTexture>> textures_;
};

// RecordingPlatform: the front-end test platform that keeps every call of
// the 2D quad batch in order, as it came (no batching of its own).
class RecordingPlatform : public FrontEndTestPlatform {
 public:
  struct Call {
    enum Kind { kSetQuadTexture, kAddQuad, kFlushQuads, kPrimitive } kind = kAddQuad;
    CPlatformTexture* texture = nullptr;
    Vertex2D v[4];
    int32_t primitiveKind = 0;
    std::vector<Vertex2D> primitive;
  };
  void SetQuadTexture(CPlatformTexture* texture) override;
  void AddQuad(const Vertex2D& v0, const Vertex2D& v1, const Vertex2D& v2, const Vertex2D& v3) override;
  void FlushQuads() override;
  int32_t DrawPrimitive2D(int32_t kind, const Vertex2D* vertices, int32_t count) override;

  // The quads added, in order, with the quad texture in force for each.
  std::vector<Call> Quads() const;
  int Count(Call::Kind kind) const;
  std::vector<Call> calls;
};

struct RecordedText {
  MenuTextRequest request;
  std::string text;
};

class RecordingSeam : public MenuDrawSeam {
 public:
  RecordingSeam();
  ~RecordingSeam() override;
  void BeginPass() override;
  void EndPass() override { ++passesEnded; }
  void DrawQuad(const MenuQuadRequest& quad) override {
    order.push_back({Drawn::kQuad, quads.size()});
    quads.push_back(quad);
    quadClips.push_back(CurrentClip());
  }
  void DrawText(const MenuTextRequest& text) override;
  // Keeps the view; its draw is not called (nothing is drawn).
  void DrawView(const MenuViewRequest& view) override {
    order.push_back({Drawn::kView, views.size()});
    views.push_back(view);
  }
  void GetTargetSize(int32_t* width, int32_t* height) override {
    *width = targetWidth;
    *height = targetHeight;
  }
  void ForgetTexture(void* texture) override { forgotten.push_back(texture); }
  void SetDrawSwitch(bool on) override { drawSwitch.push_back(on); }
  void SetClipRect(float left, float top, float right, float bottom) override {
    MenuDrawSeam::SetClipRect(left, top, right, bottom);
    clipsSet.push_back({left, top, right, bottom});
  }

  int passesBegun = 0, passesEnded = 0;
  // Requests of the current pass (cleared when a pass begins).
  std::vector<MenuQuadRequest> quads;
  std::vector<RecordedText> texts;
  std::vector<MenuViewRequest> views;
  // Every quad, text and view of the pass in the order drawn: its kind and
  // its place in quads, texts or views.
  struct Drawn {
    enum Kind { kQuad, kText, kView } kind;
    size_t index;
  };
  std::vector<Drawn> order;
  // The clip rectangle in force at each quad and text, and every one set.
  struct Clip {
    float left, top, right, bottom;
    bool operator==(const Clip& o) const {
      return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
  };
  std::vector<Clip> quadClips;
  std::vector<Clip> textClips;
  std::vector<Clip> clipsSet;
  Clip CurrentClip() {
    Clip c{};
    GetClipRect(&c.left, &c.top, &c.right, &c.bottom);
    return c;
  }
  std::vector<void*> forgotten;
  std::vector<bool> drawSwitch;
  int32_t targetWidth = 1024, targetHeight = 768;
};

std::vector<uint8_t> SyntheticFontRecord();
// ".font NAME TEXTURE" and its ".fontdata" lines.
std::string SyntheticFontSource(const std::string& name, const std::string& texture);

// Assembles a program text; false with the assembler's message.
bool AssembleProgramText(const std::string& text, std::vector<uint8_t>* bytes, std::string* error);

class FrontEndHarness {
 public:
  FrontEndHarness();
  ~FrontEndHarness();
  FrontEndHarness(const FrontEndHarness&) = delete;
  FrontEndHarness& operator=(const FrontEndHarness&) = delete;

  // Assembles, loads (entry instruction included) and binds; the loader's
  // result, or -1 when the text does not assemble (error in lastError).
  int Load(const std::string& text);
  int LoadBytes(const std::vector<uint8_t>& bytes);
  void Unload();
  // One front-end frame while a page is current: input polled, the pointer
  // follows the cursor, then update, time slices, mouse input, render.
  void Frame(float step = 0.02f);

  CMenuScriptHandler& host() { return *g_menuScriptHandler; }
  CMenuInterpreter& vm() { return *g_menuScriptHandler->GetInterpreter(); }
  std::string Text(const char* variable, uint32_t element = 0);
  float Value(const char* variable, uint32_t element = 0);
  CMenuObject* Object(const char* name);
  CMenuPage* Page(const char* name);
  CMenuDialog* Dialog(const char* name);

  FrontEndTestPlatform platform;
  RecordingSeam seam;
  std::vector<std::string> diagnostics;
  std::string lastError;
};
