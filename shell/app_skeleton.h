// AppSkeleton: the application as the entry point sees it, 22 virtual
// hooks in a fixed order with their default bodies (most answer 1 and do
// nothing). Only the destructor, Initialize, HandleArgument, the plug-in
// attach, Open, Close and Frame are called in the running system.
#pragma once

#include <cstdint>

#include "app_state/this_app_data.h"

// The skeleton's hooks, in their fixed order; the bodies live in `shell`.
class AppSkeleton {
 public:
  AppSkeleton(int32_t width, int32_t height);
  virtual ~AppSkeleton();                                   // 1
  virtual int32_t SetSize(const AppRecord* record);         // 2
  virtual int32_t Initialize(const char* commandLine);      // 3
  virtual int32_t HandleArgument(const char* word);         // 4
  virtual int32_t Handler5();                               // 5
  virtual int32_t Handler6(int32_t value);                  // 6
  virtual int32_t Handler7(int32_t value);                  // 7
  virtual int32_t Handler8(int32_t value);                  // 8
  virtual bool AttachPlugins();                             // 9
  virtual bool RegisterImageFormats();                      // 10
  virtual int32_t Handler11(int32_t value);                 // 11
  virtual int32_t Handler12(int32_t value);                 // 12
  virtual bool Open(void* window);                          // 13
  virtual int32_t Close();                                  // 14
  virtual int32_t Handler15();                              // 15
  virtual int32_t Frame(float step);                        // 16
  virtual int32_t Handler17(int32_t value);                 // 17
  virtual int32_t Handler18(int32_t value);                 // 18
  virtual int32_t Handler19(int32_t value);                 // 19
  virtual int32_t Handler20(int32_t value);                 // 20
  virtual int32_t Handler21(int32_t value);                 // 21
  virtual int32_t Handler22(int32_t value);                 // 22

  const char* GetName() const { return name_; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }

 protected:
  const char* name_ = "Engine Application";
  int32_t width_ = 0;
  int32_t height_ = 0;
  float widthF_ = 0.0f;
  float heightF_ = 0.0f;
};

