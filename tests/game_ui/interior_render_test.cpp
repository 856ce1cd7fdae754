// The shop interior's people as sprites: frame base by facing, sheet,
// icon and position; inactive people left out; customers by place, then
// the pharmacist.
#include <gtest/gtest.h>

#include <vector>

#include "game_ui/interior_render.h"
#include "game_fixture.h"
#include "town/sim/town_seams.h"

namespace {

struct Sprite {
  float x, z;
  uint32_t sheet;
  int32_t frame, icon;
};

class RecordingSink : public ISpriteSink {
 public:
  bool AddSprite(float x, float z, uint32_t type, int32_t frame, int32_t icon) override {
    sprites.push_back({x, z, type, frame, icon});
    return true;
  }
  std::vector<Sprite> sprites;
};

// A person posed by hand: facing, place, sheet, icon, active.
class PosedPerson : public ZadodorPerson {
 public:
  PosedPerson(uint32_t facing, float x, float z, uint32_t sheet, uint32_t icon, bool active) : icon_(icon) {
    SetFacing(facing);
    SetPosition(x, z);
    SetSheet(sheet);
    SetActive(active);
  }
  void Reset() override {}
  uint32_t GetIcon() const override { return icon_; }

 private:
  uint32_t icon_;
};

TEST(InteriorPersonTest, FrameBaseFollowsFacing) {
  struct Row {
    uint32_t facing;
    bool active;
    int32_t frame;  // -1: no sprite
  } rows[] = {
      {ZadodorPerson::kMinusX, true, 0},  {ZadodorPerson::kPlusX, true, 14}, {ZadodorPerson::kMinusZ, true, 7},
      {ZadodorPerson::kPlusZ, true, 21},  {ZadodorPerson::kPlusX, false, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "facing " << row.facing << " active " << row.active);
    PosedPerson person(row.facing, 2.5f, -3.25f, 4, 9, row.active);
    RecordingSink sink;
    DrawInteriorPerson(person, &sink);
    if (row.frame < 0) {
      EXPECT_TRUE(sink.sprites.empty());
      continue;
    }
    ASSERT_EQ(sink.sprites.size(), 1u);
    EXPECT_EQ(sink.sprites[0].x, 2.5f);
    EXPECT_EQ(sink.sprites[0].z, -3.25f);
    EXPECT_EQ(sink.sprites[0].sheet, 4u);
    EXPECT_EQ(sink.sprites[0].frame, row.frame);
    EXPECT_EQ(sink.sprites[0].icon, 9);
  }
}

class InteriorPeopleTest : public GameTest {};

TEST_F(InteriorPeopleTest, CustomersByPlaceThenThePharmacist) {
  ASSERT_TRUE(LoadInterior(SamplePath("CustomerDemands.xml")));
  interior->OpenStore();
  RecordingSink sink;
  DrawInteriorPeople(*interior, nullptr);  // no sink: nothing happens
  DrawInteriorPeople(*interior, &sink);
  // An open store: every customer gone, the pharmacist at the till facing
  // +z on sheet 0, with the default icon.
  ASSERT_EQ(sink.sprites.size(), 1u);
  const ZadodorZadodor* z = interior->GetZadodor();
  EXPECT_EQ(sink.sprites[0].x, z->GetX());
  EXPECT_EQ(sink.sprites[0].z, z->GetZ());
  EXPECT_EQ(sink.sprites[0].sheet, 0u);
  EXPECT_EQ(sink.sprites[0].frame, 21);
  EXPECT_EQ(sink.sprites[0].icon, 10);

  interior->GetCustomer(6)->Arrive(2, 3, 0.0f);
  interior->GetCustomer(1)->Arrive(5, 4, 0.0f);
  sink.sprites.clear();
  DrawInteriorPeople(*interior, &sink);
  ASSERT_EQ(sink.sprites.size(), 3u);
  const uint32_t sheets[] = {5, 2, 0};
  const int32_t icons[] = {11, 11, 10};  // walking in: no icon yet
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sink.sprites[i].sheet, sheets[i]);
    EXPECT_EQ(sink.sprites[i].icon, icons[i]);
  }
}

}  // namespace
