// The list widgets that no start-up registers: combo box and scrolling list
// methods with their index checks, and the file list over a temporary
// folder (filters, exclusions, duplicates, letter case).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "frontend/menu_list_widgets.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "media/pointer.h"

namespace {

class ListWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(h.Load(".string 1 \"row\"\n.string 2 \"WAV\"\n.string 3 \"skip.wav\"\n.var \"T\" text 1\n.page \"P\"\nSTOP\n"), 0)
        << h.lastError;
    text = h.vm().FindVariable("T");
    h.vm().SetVariableRegister(0, text, 0);
  }
  float Call(CMenuObject* o, int32_t n, float r1 = 0.0f, float r2 = 0.0f) {
    h.vm().SetRegister(0, -7);
    h.vm().SetRegister(1, r1);
    h.vm().SetRegister(2, r2);
    o->CallMethod(n);
    return h.vm().GetRegister(1);
  }
  FrontEndHarness h;
  CMenuVariable* text = nullptr;
};

TEST_F(ListWidgetTest, ComboBoxItemsAndSelection) {
  CMenuComboBox box;
  EXPECT_TRUE(box.IsMouseEnabled());
  for (const char* item : {"one", "two", "three"}) {
    text->SetText(item, 0);
    Call(&box, 2);
  }
  EXPECT_EQ(Call(&box, 4), 3.0f);
  Call(&box, 5, 2.9f);
  EXPECT_EQ(Call(&box, 3), 2.0f);
  Call(&box, 5, 3);  // no such item
  Call(&box, 5, -1);
  EXPECT_EQ(Call(&box, 3), 2.0f);
  h.vm().SetVariableRegister(0, nullptr, 0);
  Call(&box, 2);  // no variable: nothing
  EXPECT_EQ(Call(&box, 4), 3.0f);
  box.SetProperty(45, 7.5f);
  box.SetProperty(51, 3);
  EXPECT_EQ(box.GetProperty(45), 7.0f);
  EXPECT_EQ(box.GetProperty(51), 0.0f) << "48 to 51 cannot be read back";
  // The open list widens the hit test below the box.
  box.SetWidth(100);
  box.SetHeight(20);
  CMenuItem* owner = nullptr;
  EXPECT_EQ(box.HitTest(50, 50, &owner), nullptr);
  box.FireEvent(7);
  EXPECT_TRUE(box.IsOpen());
  EXPECT_EQ(box.HitTest(50, 50, &owner), &box);
  box.FireEvent(7);  // on the second row: chosen, and closed
  EXPECT_FALSE(box.IsOpen());
  EXPECT_EQ(box.GetSelected(), 1);
  Call(&box, 1);
  EXPECT_EQ(Call(&box, 4), 0.0f);
  EXPECT_EQ(Call(&box, 3), 0.0f);
}

TEST_F(ListWidgetTest, ScrollingListMethodsCheckTheirRows) {
  CMenuScrollingList list;
  h.vm().SetRegisterStringIndex(0, 1);
  for (int i = 0; i < 5; ++i) Call(&list, 13);
  ASSERT_EQ(list.GetRowCount(), 5u);
  Call(&list, 5, 1, 1);
  Call(&list, 5, 3, 1);
  Call(&list, 5, 9, 1);  // no row 9
  Call(&list, 5, -1, 1);
  Call(&list, 4);
  EXPECT_EQ(h.vm().GetRegister(0), 2.0f);
  Call(&list, 2, 3);
  EXPECT_EQ(h.vm().GetRegister(0), 1.0f);
  Call(&list, 2, 7);
  EXPECT_EQ(h.vm().GetRegister(0), 0.0f);
  EXPECT_EQ(Call(&list, 8, 1), 3.0f);
  EXPECT_EQ(Call(&list, 8, 3), -1.0f);
  EXPECT_EQ(Call(&list, 8, -1), 1.0f);
  Call(&list, 9, 4);
  Call(&list, 4);
  EXPECT_EQ(h.vm().GetRegister(0), 1.0f);
  Call(&list, 9, 12);  // ignored
  EXPECT_TRUE(list.GetRow(4)->selected);
  Call(&list, 6);
  Call(&list, 4);
  EXPECT_EQ(h.vm().GetRegister(0), 0.0f);
  h.vm().SetVariableRegister(0, text, 0);
  text->SetText("x", 0);
  Call(&list, 3, 2);
  EXPECT_EQ(h.Text("T"), "row");
  // Pages of rows: 5 rows of 10 in a list 20 high make 3 pages.
  list.SetProperty(49, 10);
  list.SetHeight(20);
  list.SetWidth(100);
  EXPECT_EQ(Call(&list, 10), 3.0f);
  Call(&list, 11, 2);
  EXPECT_EQ(list.GetProperty(50), 20.0f);
  // The row under the pointer counts the scroll.
  list.SetRenderPosition(0, 0);
  g_pointer.SetPosition(5, 15);
  EXPECT_EQ(Call(&list, 12), 3.0f);
  g_pointer.SetPosition(5, 25);
  EXPECT_EQ(Call(&list, 12), -1.0f);
  Call(&list, 7);
  EXPECT_EQ(list.GetRowCount(), 0u);
}

TEST_F(ListWidgetTest, FileListReadsTheFolderThroughTheDirectorySearch) {
  TempDirectory folder;
  const std::string dir = folder.Path();
  std::filesystem::create_directory(dir + "/Sounds");
  for (const char* name : {"bell.wav", "HORN.WAV", "skip.wav", "notes.txt", "README"})
    std::ofstream(dir + "/Sounds/" + name) << "x";
  struct Row {
    std::vector<const char*> filters, excluded;
    std::vector<std::string> rows;
  } rows[] = {
      {{}, {}, {".", "..", "bell.wav", "HORN.WAV", "notes.txt", "README", "skip.wav"}},
      {{"wav"}, {}, {"bell.wav", "HORN.WAV", "skip.wav"}},
      {{"WAV", "txt"}, {"SKIP.WAV", "notes.txt"}, {"bell.wav", "HORN.WAV"}},
      {{""}, {".", ".."}, {"README"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rows.size());
    CMenuFileList list;
    list.SetDirectory((dir + "\\sounds").c_str());
    for (const char* f : r.filters) list.AddFilter(f);
    for (const char* e : r.excluded) list.AddExcluded(e);
    list.Rebuild();
    list.Rebuild();  // rebuilt from scratch, no row twice
    std::vector<std::string> got;
    for (uint32_t i = 0; i < list.GetRowCount(); ++i) got.push_back(list.GetRow(int32_t(i))->text);
    EXPECT_EQ(got, r.rows);
  }
  // Through its methods: the folder from variable register 0, a filter and
  // an excluded name from operand 0.
  CMenuFileList list;
  text->SetText((dir + "/SOUNDS").c_str(), 0);
  h.vm().SetVariableRegister(0, text, 0);
  Call(&list, 33);
  h.vm().SetRegisterStringIndex(0, 2);
  Call(&list, 34);
  h.vm().SetRegisterStringIndex(0, 3);
  Call(&list, 36);
  Call(&list, 32);
  EXPECT_EQ(list.GetRowCount(), 2u);
  Call(&list, 7);  // the scrolling list's own methods still answer
  EXPECT_EQ(list.GetRowCount(), 0u);
}

}  // namespace
