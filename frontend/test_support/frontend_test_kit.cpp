// The front end's test kit.
#include "frontend/test_support/frontend_test_kit.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "frontend/menu_effect.h"
#include "frontend/menu_mouse_input.h"
#include "frontend/text_functions.h"
#include "frontend/time_sliced_functions.h"
#include "platform/dinput/dinput.h"
#include "script_vm/meex_text.h"
#include "media/input.h"
#include "media/pointer.h"
#include "media/sound_handler_library.h"

// ---- platform ----

FakeTexture* FrontEndTestPlatform::AddTexture(const std::string& name, int32_t width, int32_t height) {
  NoteTextureChange();
  // The platform owns each fake through a unique_ptr, so the pointer handed out stays valid while
  // the vector grows, until the platform itself is destroyed.
  textures_.push_back(std::make_unique<FakeTexture>(name, width, height));
  return textures_.back().get();
}

// The first texture added wins when two names differ only in case. Goes round FindTexture, so
// loads do not raise the finds count.
FakeTexture* FrontEndTestPlatform::Find(const char* name) {
  if (name == nullptr) return nullptr;
  for (const auto& t : textures_)
    if (strcasecmp(t->GetName(), name) == 0) return t.get();
  return nullptr;
}

CPlatformTexture* FrontEndTestPlatform::LoadTexture(int32_t, const char* name, const char*, bool) {
  // Noted before the lookup, so a load that fails is recorded too; a null name is kept as an empty
  // string.
  loads.push_back(name != nullptr ? name : "");
  return Find(name);
}

CPlatformTexture* FrontEndTestPlatform::LoadTextureDefault(int32_t, const char* name) {
  loads.push_back(std::string("default:") + (name != nullptr ? name : ""));
  return Find(name);
}

CPlatformTexture* FrontEndTestPlatform::FindTexture(const char* name, int32_t) {
  ++finds;
  return Find(name);
}

// ---- recording platform ----

void RecordingPlatform::SetQuadTexture(CPlatformTexture* texture) {
  Call c;
  c.kind = Call::kSetQuadTexture;
  c.texture = texture;
  calls.push_back(c);
}

void RecordingPlatform::AddQuad(const Vertex2D& v0, const Vertex2D& v1, const Vertex2D& v2, const Vertex2D& v3) {
  Call c;
  c.kind = Call::kAddQuad;
  // The texture in force is that of the latest SetQuadTexture still in calls. A flush does not end
  // it, and with none recorded it stays null, so clearing calls also forgets the texture.
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->kind == Call::kSetQuadTexture) {
      c.texture = it->texture;
      break;
    }
  c.v[0] = v0;
  c.v[1] = v1;
  c.v[2] = v2;
  c.v[3] = v3;
  calls.push_back(c);
}

void RecordingPlatform::FlushQuads() {
  Call c;
  c.kind = Call::kFlushQuads;
  calls.push_back(c);
}

int32_t RecordingPlatform::DrawPrimitive2D(int32_t kind, const Vertex2D* vertices, int32_t count) {
  Call c;
  c.kind = Call::kPrimitive;
  c.primitiveKind = kind;
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->kind == Call::kSetQuadTexture) {
      c.texture = it->texture;
      break;
    }
  // The vertices are copied, so the record outlives the caller's array. A null array or a count of
  // 0 still records the call, with an empty list.
  if (vertices != nullptr && count > 0) c.primitive.assign(vertices, vertices + count);
  calls.push_back(c);
  return 1;
}

std::vector<RecordingPlatform::Call> RecordingPlatform::Quads() const {
  std::vector<Call> quads;
  for (const Call& c : calls)
    if (c.kind == Call::kAddQuad) quads.push_back(c);
  return quads;
}

int RecordingPlatform::Count(Call::Kind kind) const {
  int n = 0;
  for (const Call& c : calls) n += c.kind == kind ? 1 : 0;
  return n;
}

// ---- seam ----

RecordingSeam::RecordingSeam() { SetMenuDrawSeam(this); }

RecordingSeam::~RecordingSeam() {
  // Uninstalls only itself: a seam installed after this one stays in place.
  if (GetMenuDrawSeam() == this) SetMenuDrawSeam(nullptr);
}

void RecordingSeam::BeginPass() {
  // Clearing here and not in EndPass keeps a finished pass readable until the next begins. The
  // pass counts, forgotten and drawSwitch run on across passes.
  ++passesBegun;
  quads.clear();
  texts.clear();
  views.clear();
  order.clear();
  quadClips.clear();
  textClips.clear();
  clipsSet.clear();
}

void RecordingSeam::DrawText(const MenuTextRequest& text) {
  RecordedText r;
  r.request = text;
  r.text = text.text != nullptr ? text.text : "";
  // With "Hello", a length of 3 keeps "Hel", while 9 or a negative length keeps the whole text.
  if (text.length >= 0 && static_cast<size_t>(text.length) < r.text.size()) r.text.resize(static_cast<size_t>(text.length));
  // The sender's buffer may be gone when a test looks, so only the copy in r.text is left to read.
  r.request.text = nullptr;
  // The size before the push is the index this text is about to get, so this line must come before
  // texts.push_back.
  order.push_back({Drawn::kText, texts.size()});
  texts.push_back(r);
  textClips.push_back(CurrentClip());
}

// ---- synthetic font ----

std::vector<uint8_t> SyntheticFontRecord() {
  // 224 glyph entries of 32 bytes fill 0 to 7167, and the font's own metrics take the last 32
  // bytes. For code 65, i is 33: the entry starts at 1056, the width is 6 + 2 = 8, and the cell
  // runs from (16, 32) to (24, 48).
  std::vector<uint8_t> record(7200, 0);
  auto put = [&record](size_t at, float v) { std::memcpy(record.data() + at, &v, 4); };
  for (int i = 0; i < 224; ++i) {
    const int code = 32 + i;
    const float width = static_cast<float>(6 + code % 3);
    const float left = static_cast<float>((i % 16) * 16), top = static_cast<float>((i / 16) * 16);
    put(32 * i + 0, left);
    put(32 * i + 4, top);
    put(32 * i + 8, left + width);
    put(32 * i + 12, top + 16.0f);
    put(32 * i + 16, width);
    put(32 * i + 20, 16.0f);
    put(32 * i + 24, 1.0f);
    put(32 * i + 28, 2.0f);
  }
  put(7168, 0.5f);
  put(7172, 18.0f);
  put(7180, 5.0f);
  put(7188, 0.25f);
  return record;
}

std::string SyntheticFontSource(const std::string& name, const std::string& texture) {
  const std::vector<uint8_t> record = SyntheticFontRecord();
  std::string out = ".font \"" + name + "\" \"" + texture + "\"\n";
  for (size_t at = 0; at < record.size(); at += 240) {
    bool zero = true;
    const size_t end = at + 240 < record.size() ? at + 240 : record.size();
    for (size_t i = at; i < end; ++i) zero = zero && record[i] == 0;
    // A chunk of zeros gets no line. The synthetic record has none, as each glyph entry holds a
    // nonzero width.
    if (zero) continue;
    out += "  .fontdata " + std::to_string(at) + " ";
    char hex[4];
    for (size_t i = at; i < end; ++i) {
      std::snprintf(hex, sizeof hex, "%02x", record[i]);
      out += hex;
    }
    out += "\n";
  }
  return out;
}

bool AssembleProgramText(const std::string& text, std::vector<uint8_t>* bytes, std::string* error) {
  MeexImage image;
  // On failure bytes is left as it was.
  if (!AssembleProgram(text, &image, error)) return false;
  *bytes = image.Write();
  return true;
}

// ---- harness ----

FrontEndHarness::FrontEndHarness() {
  CMenuEffect::ResetScreenSize();
  platform::InputResetFed();
  Input::SetActive(true);
  Input::Start(false, nullptr);
  g_pointer = Pointer2D();
  g_menuScriptHandler->Init();
  // The sink keeps this address, which is one reason the harness cannot be copied.
  g_menuScriptHandler->GetInterpreter()->SetDiagnosticSink(
      [](const char* line, void* self) { static_cast<FrontEndHarness*>(self)->diagnostics.push_back(line); }, this);
  g_menuScriptHandler->RegisterLibrary("TEXTFUNCTIONS", nullptr, TextFunctions);
  g_menuScriptHandler->RegisterLibrary("TIMESLICEDFUNCTIONS", nullptr, TimeSlicedFunctions);
  g_menuScriptHandler->RegisterLibrary("SOUNDHANDLER", nullptr, SoundHandlerLibrary);
}

FrontEndHarness::~FrontEndHarness() {
  // The members outlive this body, so the platform and the recording seam still exist while the
  // host shuts down.
  g_menuScriptHandler->Shutdown();
  Input::Shutdown();
  platform::InputResetFed();
  CMenuEffect::ResetScreenSize();
  g_menuFrameTime = 0.0f;
}

int FrontEndHarness::Load(const std::string& text) {
  std::vector<uint8_t> bytes;
  if (!AssembleProgramText(text, &bytes, &lastError)) return -1;
  return LoadBytes(bytes);
}

int FrontEndHarness::LoadBytes(const std::vector<uint8_t>& bytes) {
  const int result = host().LoadProgramFromMemory("test.mee", bytes.data(), bytes.size());
  // Resources are bound only after a load that answered 0; any other result goes back to the
  // caller unbound.
  if (result == 0) host().BindProgramResources();
  return result;
}

void FrontEndHarness::Unload() {
  host().ReleaseProgramResources(true);
  host().Reset();
}

void FrontEndHarness::Frame(float step) {
  // Input is polled before the pointer update, which follows the cursor, and both happen even when
  // no page is current.
  Input::Update();
  g_pointer.Update(step, true);
  // As the application's frame: the front end runs only while a page is
  // current.
  if (host().GetCurrentPage() == nullptr) return;
  host().Update(step);
  TimeSlicedRunAll();
  MenuMouseInput();
  host().Render();
}

std::string FrontEndHarness::Text(const char* variable, uint32_t element) {
  CMenuVariable* v = vm().FindVariable(variable);
  const char* t = v != nullptr ? v->GetText(element) : nullptr;
  // A missing variable and one without text both read as an empty string; Value marks a missing
  // variable with -12345 instead.
  return t != nullptr ? t : "";
}

float FrontEndHarness::Value(const char* variable, uint32_t element) {
  CMenuVariable* v = vm().FindVariable(variable);
  return v != nullptr ? v->GetValue(element) : -12345.0f;
}

CMenuObject* FrontEndHarness::Object(const char* name) { return AsMenuObject(vm().FindObject(name)); }
CMenuPage* FrontEndHarness::Page(const char* name) { return AsMenuPage(vm().FindPage(name)); }
CMenuDialog* FrontEndHarness::Dialog(const char* name) { return AsMenuDialog(vm().FindDialog(name)); }
