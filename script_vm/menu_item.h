// CMenuItem: the common base of everything a loaded program names: objects,
// containers, variables, fonts and animations. It carries the item's number
// within its table and its name, both set by the loader; the name points
// into the program's names and is not owned. It sits in script_vm because
// the loader and the instructions handle items of every kind; the front end
// derives its classes (CMenuObject, CMenuContainer, ...) from it.
//
// It also declares the numbered-property interface through which the
// instructions read and write objects, so that script_vm needs nothing from
// the front end: one virtual call per access. The defaults describe an item
// without properties (a plain record, a variable, a font): every number
// reads 0, no text, and every write is ignored. Property numbers are the
// record's 16-bit property word; a write may run scripts (a nested Run),
// so the caller must not hold machine state across it.
#pragma once

#include <cstdint>

class CMenuItem {
 public:
  CMenuItem() = default;
  virtual ~CMenuItem();
  CMenuItem(const CMenuItem&) = delete;
  CMenuItem& operator=(const CMenuItem&) = delete;

  void SetIndex(uint32_t number) { number_ = number; }
  uint32_t GetIndex() const { return number_; }
  void SetName(const char* name) { name_ = name; }
  const char* GetName() const { return name_; }

  // What kind of item this is, so that the front end can tell an object
  // from a page or a dialog without a type search on its hot paths. The
  // derived classes' constructors set it; everything else stays plain.
  enum class Kind : uint8_t { kPlain, kObject, kPage, kDialog, kFont };
  Kind GetKind() const { return kind_; }

  // The numeric value of property `number`; 0 where the item has none or
  // the property cannot be read.
  virtual float GetProperty(uint32_t number);
  // Stores `value` into property `number`; unknown numbers do nothing.
  virtual void SetProperty(uint32_t number, float value);
  // The text of property `number`, or null for no text. The text belongs to
  // the item and stays valid until the item's next property call.
  virtual const char* GetPropertyText(uint32_t number);
  // Stores a text into property `number` (null reads as the empty text);
  // the item copies it. Unknown numbers do nothing.
  virtual void SetPropertyText(uint32_t number, const char* text);
  // Whether property `number` takes the numeric path where an instruction
  // chooses between number and text.
  virtual bool IsNumericProperty(uint32_t number) const;
  // Takes up again what the item holds outside the program (a font its
  // texture); nothing for other items.
  virtual void Reload() {}

 protected:
  void SetKind(Kind kind) { kind_ = kind; }

 private:
  uint32_t number_ = 0;
  const char* name_ = nullptr;
  Kind kind_ = Kind::kPlain;
};
