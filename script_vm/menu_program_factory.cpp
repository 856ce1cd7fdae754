// The base factory: every item is its record.
#include "script_vm/menu_program_factory.h"

// Each creator here allocates a CMenuLoadedItem that holds only the record's address, so the
// record must stay in place as long as the item does.
CMenuItem* MenuProgramFactory::CreateObject(const MeexImage::Object& record, uint32_t* /*customValues*/) {
  return new CMenuLoadedItem(&record);
}

// Does nothing, so an object made by a registered class keeps the state its own create function
// gave it.
void MenuProgramFactory::InitObject(CMenuItem* /*object*/, const MeexImage::Object& /*record*/, uint32_t* /*customValues*/) {}

CMenuItem* MenuProgramFactory::CreatePage(const MeexImage::Container& record, CMenuItem* const* /*children*/, uint32_t /*count*/) {
  return new CMenuLoadedItem(&record);
}

CMenuItem* MenuProgramFactory::CreateDialog(const MeexImage::Container& record, CMenuItem* const* /*children*/, uint32_t /*count*/) {
  return new CMenuLoadedItem(&record);
}

CMenuItem* MenuProgramFactory::CreateFont(const MeexImage::Font& record) { return new CMenuLoadedItem(&record); }

CMenuItem* MenuProgramFactory::CreateAnimation(const MeexImage::Animation& record) { return new CMenuLoadedItem(&record); }
