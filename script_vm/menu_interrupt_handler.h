// MenuInterruptHandler: where the interrupt instructions go. The script
// host implements it; each operation takes its argument, the interrupt
// group and the function number (16-bit, from words 2 and 3 of operand A).
// An operation may run script code (a nested CMenuInterpreter::Run) before
// it returns.
#pragma once

#include <cstdint>

class CMenuItem;
class CMenuVariable;

class MenuInterruptHandler {
 public:
  virtual ~MenuInterruptHandler() = default;
  virtual void InterruptWithWord(uint32_t word, uint16_t group, uint16_t function) = 0;
  virtual void InterruptWithNoArgument(uint16_t group, uint16_t function) = 0;
  // A page of the loaded program (a CMenuPage once the front end makes them).
  virtual void InterruptWithPage(CMenuItem* page, uint16_t group, uint16_t function) = 0;
  virtual void InterruptWithText(const char* text, uint16_t group, uint16_t function) = 0;
  virtual void InterruptWithNumber(float number, uint16_t group, uint16_t function) = 0;
  virtual void InterruptWithVariable(CMenuVariable* variable, uint16_t group, uint16_t function, uint32_t element) = 0;
  // An object-table entry (may be null: an unbound object register, or an
  // object whose class is not registered).
  virtual void InterruptWithObject(CMenuItem* object, uint16_t group, uint16_t function) = 0;
};
