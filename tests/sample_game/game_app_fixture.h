// The application opened on the built game tree with its town, as the
// entry point makes them (the sound device first, for a test that asks for
// it), and ended, as the entry point ends a run, by deleting the
// application; the front end's pages and
// objects reached as a player reaches them.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/test_support/current_folder.h"
#include "base/test_support/test_platform.h"
#include "frontend/menu_object.h"
#include "script_vm/menu_interpreter.h"
#include "shell/this_app.h"

class GameAppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void Frames(int n);
  // The name of the page shown, "" for none.
  std::string PageShown();
  CMenuObject* Object(const std::string& name);
  // What a click at the object's centre would reach (the play files'
  // rule): the object itself, or the test fails.
  bool Reachable(const std::string& name);
  // A click as the mouse makes one: "ONCLICK" with the object's page or
  // dialog as the current object; then two frames.
  void Click(const std::string& name);
  // The same with the pointer at (x, y), where the hit test must answer
  // the object (a tab of a tab bar, which reads the pointer).
  void ClickAt(const std::string& name, int x, int y);
  // A new game (and each new day) opens with its day's themed movie: its
  // close returns to the game screen. The test fails when none is shown.
  void CloseTheDaysMovie();

  // Chosen by a derived fixture's constructor: the sound device opened
  // before the application, as the entry point opens it.
  bool withSound = false;

  std::optional<CurrentFolder> inData_;
  int window_ = 1;
  CTestPlatform platform_;
  CThisApp* app_ = nullptr;
  CMenuInterpreter* vm_ = nullptr;

 private:
  bool ReachableAt(const std::string& name, float x, float y);
  void FireClick(CMenuObject* object);
};
