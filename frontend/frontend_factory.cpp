// The front end's program factory: the loader builds plain objects, pages,
// dialogs, fonts and animations of the front end's classes through it, and
// tells it about string-table changes, animation steps and textures that go.
#include "frontend/menu_container.h"
#include "frontend/menu_draw_seam.h"
#include "frontend/menu_effect.h"
#include "frontend/menu_font.h"
#include "frontend/menu_script_handler.h"
#include "script_vm/menu_program_factory.h"

namespace {

class FrontEndFactory : public MenuProgramFactory {
 public:
  CMenuItem* CreateObject(const MeexImage::Object& record, uint32_t* /*customValues*/) override {
    auto* object = new CMenuObject;
    object->InitFromRecord(record);
    return object;
  }
  // Objects of registered classes: only those that are menu objects take
  // their record; anything else stays as its factory made it.
  void InitObject(CMenuItem* item, const MeexImage::Object& record, uint32_t* /*customValues*/) override {
    if (CMenuObject* object = AsMenuObject(item)) object->InitFromRecord(record);
  }
  CMenuItem* CreatePage(const MeexImage::Container& record, CMenuItem* const* children, uint32_t count) override {
    auto* page = new CMenuPage;
    page->LoadFromRecord(record);
    page->SetChildren(children, count);
    return page;
  }
  CMenuItem* CreateDialog(const MeexImage::Container& record, CMenuItem* const* children, uint32_t count) override {
    auto* dialog = new CMenuDialog;
    dialog->LoadFromRecord(record);
    dialog->SetChildren(children, count);
    return dialog;
  }
  CMenuItem* CreateFont(const MeexImage::Font& record) override {
    auto* font = new CMenuFont;
    font->InitFromRecord(record.record.data(), record.record.size());
    font->LoadTextureNamed(record.textureName.c_str());
    return font;
  }
  CMenuItem* CreateAnimation(const MeexImage::Animation& record) override { return new CMenuAnimation(record); }
  void RefreshText(CMenuItem* item) override {
    if (CMenuObject* object = AsMenuObject(item)) object->RefreshText();
  }
  void UpdateAnimation(CMenuItem* item, float dt) override {
    if (auto* animation = dynamic_cast<CMenuAnimation*>(item)) animation->Update(dt);
  }
  void ForgetTexture(void* handle) override { GetMenuDrawSeam()->ForgetTexture(handle); }
};

FrontEndFactory g_factory;

}  // namespace

MenuProgramFactory* GetFrontEndFactory() { return &g_factory; }
