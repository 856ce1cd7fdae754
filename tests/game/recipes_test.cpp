// Recipes: the loader, recipe matching, the price response, and the mixing
// machine's rules and timer.
#include "game/mixing_machine.h"
#include "game_fixture.h"

using RecipeTest = GameTest;

// Covers loading from both ends: good entries are counted and read back, and indexes outside the
// file give cost 0 instead of failing.
TEST_F(RecipeTest, LoaderReadsEntriesAndMarksUnmatchableRecipes) {
  LoadRecipes();
  EXPECT_EQ(recipes->GetIngredientCount(), 6);  // "Ingredient" is another name
  EXPECT_EQ(recipes->GetOutputCount(), 9);
  // Product 0 is listed without ingredients. Its three places must hold kNoIngredient, because 0
  // is the number of a real ingredient and would turn it into a recipe.
  const RecipieDatabase::OutputEntry* p0 = recipes->GetOutput(0);
  ASSERT_NE(p0, nullptr);
  for (int32_t in : p0->ingredients) EXPECT_EQ(in, RecipieDatabase::kNoIngredient);  // absent, not ingredient 0
  EXPECT_FLOAT_EQ(recipes->GetOutputTime(1), 2.5f);
  EXPECT_EQ(recipes->GetOutputCost(3), 149u);
  EXPECT_FALSE(recipes->GetOutput(7)->matchable);
  EXPECT_FALSE(recipes->GetOutput(8)->matchable);
  EXPECT_EQ(recipes->GetOutputCost(99), 0u);
  EXPECT_EQ(recipes->GetIngredientCost(-1), 0u);
  // Loading again replaces the entries: a product keeps its file position.
  LoadRecipes();
  // If the second load appended, these counts would be 12 and 18, and the product numbers used by
  // the other tests would no longer fit.
  EXPECT_EQ(recipes->GetIngredientCount(), 6);
  EXPECT_EQ(recipes->GetOutputCount(), 9);
  EXPECT_EQ(recipes->GetOutputCost(3), 149u);

  RecipieDatabase empty;
  EXPECT_FALSE(empty.LoadXml(nullptr));
  // The ingredient tag is not closed before the end tag, so the text does not parse and root stays
  // null, the same value LoadXml refuses above.
  XmlFixture broken("<r><ingredient name=\"x\"</r>");
  EXPECT_EQ(broken.root, nullptr);
}

// A recipe is found whatever order the ingredients were chosen in, as long as the file lists them
// in ascending order. The lookup gives -1 when nothing matches.
TEST_F(RecipeTest, FindOutputMatchesAscendingRecipesOnly) {
  LoadRecipes();
  struct Row {
    // The arguments a, b and c are ingredient numbers in the order chosen, with -1 for an empty
    // place. Empty places may come first, as in (-1, 5, 2), which still finds product 5.
    int32_t a, b, c, product;
  } rows[] = {
      {5, 2, -1, 5},   // sorted to (2, 5): written in1=2, in2=5
      {-1, 5, 2, 5},   //
      {1, -1, -1, 1},  //
      {2, 1, -1, 2},   //
      {3, 2, 1, 3},    //
      {-1, -1, -1, 0}, // the empty recipe
      {0, 9, -1, -1},  // names a missing ingredient
      {3, -1, -1, -1}, // only the ninth product has it
      {255, -1, -1, -1},
      {-7, -1, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.a << "," << row.b << "," << row.c);
    EXPECT_EQ(recipes->FindOutput(row.a, row.b, row.c), row.product);
  }
}

// The response is 1 up to the first threshold, falls in a straight line to 0.5 at the second and
// on to 0 at the third. Product 1 has thresholds 200, 300 and 500, so 250 gives 0.75 and 400 gives
// 0.25.
TEST_F(RecipeTest, PriceResponse) {
  LoadRecipes();
  struct Row {
    // The later products make one part of the curve vanish: product 3 starts at 0.5 because its
    // first part has no width, and product 4 drops from just above 0.5 at 399 to 0 at 400. Product
    // 9 does not exist and gets 0.
    int32_t product;
    uint32_t price;
    float response;
  } rows[] = {
      {1, 0, 1.0f},   {1, 199, 1.0f}, {1, 200, 1.0f}, {1, 250, 0.75f}, {1, 300, 0.5f},
      {1, 400, 0.25f}, {1, 500, 0.0f}, {1, 5000, 0.0f},
      {2, 299, 1.0f}, {2, 300, 0.0f},  // all three equal: no division by zero
      {3, 200, 0.5f}, {3, 300, 0.25f}, // t1 == t2
      {4, 399, 0.5f + 0.5f * (1.0f - 149.0f / 150.0f)}, {4, 400, 0.0f},  // t2 == t3
      {9, 0, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.product << " at " << row.price);
    EXPECT_FLOAT_EQ(recipes->GetPriceResponse(row.product, row.price), row.response);
  }
  float last = 1.0f;
  // Walks product 1 past its last threshold one price at a time. The steepest part loses 0.5 over
  // 100, or 0.005 a step, so a drop of 0.01 would mean the parts do not join.
  for (uint32_t price = 0; price <= 600; ++price) {
    const float r = recipes->GetPriceResponse(1, price);
    ASSERT_LE(r, last) << price;
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(last - r, 0.01f) << "jump at " << price;
    last = r;
  }
}

class MachineTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    LoadRecipes();
  }
  // Steps the timer until the machine is idle again; returns the steps.
  int RunOut(MixingMachine& m, float dt) {
    // The step limit ends the loop even when the machine never becomes idle.
    int steps = 0;
    while (!m.IsIdle() && steps < 100000) {
      m.UpdateTimer(dt);
      ++steps;
    }
    return steps;
  }
};

// Follows one batch of product 2 from paying to the shelf. The time counts down through 0 while
// mixing ends, and below 0 it measures how long the batch has been out.
TEST_F(MachineTest, ABatchRunsThroughItsPhasesAndIsCollectedOnce) {
  MixingMachine m;
  m.ToggleIngredient(1);
  m.ToggleIngredient(2);
  EXPECT_EQ(m.GetChosenCost(), 120u);
  ASSERT_TRUE(m.Start());
  EXPECT_EQ(player->GetMoney(), 10000 - 120);
  EXPECT_EQ(player->GetOutgoings(), 120u);
  // Ingredients count as outgoings but not as marketing, which is kept for campaigns.
  EXPECT_EQ(player->GetMarketing(), 0u);
  EXPECT_EQ(m.GetOutput(), 2);
  // Start uses up the choice, so the slots are empty as soon as the batch is running.
  EXPECT_EQ(m.GetSlot(0), -1);
  EXPECT_EQ(sounds.started, std::vector<std::string>{MixingMachine::kSoundName});

  // Mixing for 3 s, then out and waiting; collected automatically after 3 s.
  const float dt = 0.05f;
  bool sawVisible = false;
  float lastSlide = 0.0f;
  int steps = 0;
  while (!m.IsIdle()) {
    EXPECT_FALSE(m.Start());  // never overwrites the batch
    m.UpdateTimer(dt);
    ++steps;
    // The tray slides out while the time goes from 0 to -1, and it must not move back during that
    // second.
    if (m.GetTime() <= 0.0f && m.GetTime() > -1.0f) {
      EXPECT_GE(m.GetSlideOffset(), lastSlide);
      lastSlide = m.GetSlideOffset();
    }
    sawVisible = sawVisible || m.IsFinishedVisible();
  }
  EXPECT_TRUE(sawVisible);
  // Three seconds of mixing and three of waiting make 6 s, or 120 steps of 0.05. Two steps of
  // slack allow for rounding in the repeated subtraction.
  EXPECT_NEAR(steps * dt, 6.0f, 2 * dt);
  EXPECT_EQ(player->GetMadeCount(2), 1u);
  EXPECT_EQ(player->GetCount(2), 1u);
  // Lesson event 7 is sent once for each batch made, so its count must not move when the second
  // Collect is refused.
  EXPECT_EQ(lessons.Count(7), 1);
  EXPECT_FALSE(m.Collect());  // nothing out: no free unit
  EXPECT_EQ(player->GetCount(2), 1u);
  EXPECT_EQ(lessons.Count(7), 1);
}

// Stops at -1.5, after the slide has ended at -1 and before the batch collects itself at -3, so
// the hand collection is what empties the machine.
TEST_F(MachineTest, CollectOnlyWhileABatchIsOutAndOnlyOnce) {
  MixingMachine m;
  m.ToggleIngredient(1);
  ASSERT_TRUE(m.Start());
  EXPECT_FALSE(m.Collect());  // still mixing
  while (m.GetTime() > -1.5f) m.UpdateTimer(0.1f);
  EXPECT_TRUE(m.IsFinishedVisible());
  EXPECT_TRUE(m.Collect());
  EXPECT_TRUE(m.IsIdle());
  EXPECT_FALSE(m.IsFinishedVisible());
  EXPECT_FALSE(m.Collect());
  EXPECT_EQ(player->GetCount(1), 1u);
  EXPECT_EQ(player->GetMadeCount(1), 1u);
  EXPECT_EQ(lessons.Count(7), 1);
}

// Twelve units fill the shelf. The new unit finds no room, but the made count and the lesson event
// still go up by one.
TEST_F(MachineTest, AFullShelfStillCountsTheBatchAsMade) {
  for (int i = 0; i < 12; ++i) player->AddUnit(1);
  MixingMachine m;
  m.ToggleIngredient(1);
  m.Start();
  RunOut(m, 0.1f);
  EXPECT_EQ(player->GetCount(1), 12u);
  EXPECT_EQ(player->GetMadeCount(1), 1u);
  EXPECT_EQ(lessons.Count(7), 1);
}

// Ingredients 0 and 5 cost 7 together and match no product. The output is -1, yet the money is
// gone, and when the time runs out nothing is made and no lesson is sent.
TEST_F(MachineTest, AFailedMixCostsTheIngredientsAndRunsThreeSeconds) {
  MixingMachine m;
  m.ToggleIngredient(5);
  m.ToggleIngredient(0);  // no recipe of (0, 5)
  m.Start();
  EXPECT_EQ(m.GetOutput(), -1);
  EXPECT_FLOAT_EQ(m.GetTime(), 3.0f);
  EXPECT_EQ(player->GetMoney(), 10000 - 7);
  RunOut(m, 0.1f);
  for (int32_t p = 0; p < kProductCount; ++p) EXPECT_EQ(player->GetMadeCount(p), 0u);
  EXPECT_EQ(lessons.Count(7), 0);
}

// Ten seconds is more than a whole batch takes. A timer that also ran while idle would pass the
// collection time and hand out a product nobody mixed.
TEST_F(MachineTest, AFreshMachineStaysIdle) {
  MixingMachine m;
  for (int i = 0; i < 200; ++i) m.UpdateTimer(0.05f);
  EXPECT_TRUE(m.IsIdle());
  EXPECT_FALSE(m.IsBusy());
  EXPECT_EQ(player->GetCount(0), 0u);
  EXPECT_TRUE(lessons.codes.empty());
}

// All steps act on the same machine, so each row shows the slots left by the rows before it.
// Toggling a chosen ingredient removes it and closes the gap.
TEST_F(MachineTest, ChoosingIngredients) {
  MixingMachine m;
  struct Step {
    char op;  // t toggle, e empty slot, a empty all
    int32_t arg;
    int32_t slots[3];
  } steps[] = {
      {'t', 3, {3, -1, -1}},  {'t', 1, {3, 1, -1}},  {'t', 3, {1, -1, -1}}, {'t', 3, {1, 3, -1}},
      {'t', 0, {1, 3, 0}},    {'t', 5, {1, 3, 0}},   // a fourth is ignored
      {'e', 0, {3, 0, -1}},   // later slots move up
      {'t', 6, {3, 0, -1}},   {'t', -1, {3, 0, -1}}, {'t', 255, {3, 0, -1}}, // not ingredients
      {'e', 3, {3, 0, -1}},   {'e', -1, {3, 0, -1}}, {'a', 0, {-1, -1, -1}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.op << s.arg);
    if (s.op == 't') m.ToggleIngredient(s.arg);
    if (s.op == 'e') m.EmptySlot(s.arg);
    if (s.op == 'a') m.EmptyAll();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.GetSlot(i), s.slots[i]);
  }
}

// NaN minus a step is still NaN and compares false with everything, so a countdown from it would
// never end. The other time is far below zero. Both batches must still finish and count as made.
TEST_F(GameTest, AMakingTimeThatIsNotANumberDoesNotJamTheMachine) {
  XmlFixture xml(
      "<r><ingredient name='a' cost='1'/><output name='x' in1='0' time='nan'/>"
      "<ingredient name='b' cost='1'/><output name='y' in1='1' time='-1e30'/></r>");
  ASSERT_TRUE(recipes->LoadXml(xml.root));
  // Numbers are given per kind of entry, even though the file mixes the kinds, so ingredient 1
  // makes product 1.
  for (int32_t ingredient : {0, 1}) {
    SCOPED_TRACE(ingredient);
    MixingMachine m;
    m.ToggleIngredient(ingredient);
    ASSERT_TRUE(m.Start());
    for (int i = 0; i < 100 && !m.IsIdle(); ++i) m.UpdateTimer(0.1f);
    EXPECT_TRUE(m.IsIdle());
    EXPECT_EQ(player->GetMadeCount(ingredient), 1u);
  }
}

TEST_F(RecipeTest, DisplayTextsComeFromTheStringTableOrFallBackToTheName) {
  LoadRecipes();
  // Only B and P2 have texts; A and P3 show the fallback, and indexes outside the lists give null.
  movies.texts = {{"B", "Syrup base"}, {"P2", "Cough mixture"}};
  struct Row {
    bool ingredient;
    int32_t index;
    const char* text;  // null: none
  } rows[] = {
      {true, 1, "Syrup base"}, {true, 0, "A"}, {true, 6, nullptr}, {true, -1, nullptr},
      {false, 2, "Cough mixture"}, {false, 3, "P3"}, {false, 9, nullptr}, {false, -1, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << (row.ingredient ? "ingredient " : "product ") << row.index);
    const char* text = row.ingredient ? recipes->GetIngredientText(row.index) : recipes->GetOutputText(row.index);
    if (row.text == nullptr) EXPECT_EQ(text, nullptr);
    else EXPECT_STREQ(text, row.text);
  }
  // Without a script host every text is the entry's name.
  g_gameServices.scripts = nullptr;
  EXPECT_STREQ(recipes->GetIngredientText(1), "B");
  EXPECT_STREQ(recipes->GetOutputText(2), "P2");
}

// Read as unsigned, a cost of -1 would become 4294967295. The entry is marked unusable with cost 0
// instead, and a recipe naming it never matches.
TEST_F(RecipeTest, ANegativeIngredientCostIsRefusedAndItsRecipesCannotBeMade) {
  XmlFixture xml(
      "<r><ingredient name='a' cost='10'/><ingredient name='b' cost='-2147483648'/>"
      "<ingredient name='c' cost='-1'/><ingredient name='d' cost='5'/>"
      "<output name='x' in1='0' in2='3' time='1'/><output name='y' in1='1' time='1'/>"
      "<output name='z' in1='0' in2='2' time='1'/><output name='w' in1='3' time='1'/></r>");
  ASSERT_TRUE(recipes->LoadXml(xml.root));
  // the refused ingredients keep their places, so 'd' is still ingredient 3
  ASSERT_EQ(recipes->GetIngredientCount(), 4);
  struct Row {
    int32_t ingredient;
    bool usable;
    uint32_t cost;
  } ingredients[] = {{0, true, 10}, {1, false, 0}, {2, false, 0}, {3, true, 5}};
  for (const Row& row : ingredients) {
    SCOPED_TRACE(row.ingredient);
    EXPECT_EQ(recipes->GetIngredient(row.ingredient)->usable, row.usable);
    EXPECT_EQ(recipes->GetIngredientCost(row.ingredient), row.cost);
  }
  // The pair (0, 3) and ingredient 3 alone use only good entries and are found; the other two
  // contain a refused one.
  struct Match {
    int32_t a, b, product;
  } matches[] = {{0, 3, 0}, {1, -1, -1}, {0, 2, -1}, {3, -1, 3}};
  for (const Match& m : matches) {
    SCOPED_TRACE(::testing::Message() << m.a << "," << m.b);
    EXPECT_EQ(recipes->FindOutput(m.a, m.b, -1), m.product);
  }
  EXPECT_EQ(recipes->GetOutputCost(1), 0u);
}

// The sum would be 6442450941, so the cost stops at 4294967295 instead of wrapping. Money and
// outgoings carry over from row to row, and each stops at its own limit.
TEST_F(MachineTest, IngredientCostsTooLargeForMoneyChargeTheMostMoneyCanHold) {
  // Three ingredients at the largest cost a file can give: their sum does
  // not fit in 32 bits, and money stops at its lowest value.
  XmlFixture xml(
      "<r><ingredient name='a' cost='2147483647'/><ingredient name='b' cost='2147483647'/>"
      "<ingredient name='c' cost='2147483647'/><output name='x' in1='0' in2='1' in3='2' time='1'/></r>");
  ASSERT_TRUE(recipes->LoadXml(xml.root));
  EXPECT_EQ(recipes->GetOutputCost(0), 4294967295u);
  struct Row {
    int32_t money;
    uint32_t outgoings;
  } rows[] = {
      {10000 - 2147483647, 2147483647u},  // charged 2147483647, the most one payment takes
      {-2147483647 - 1, 4294967294u},      // money stops at its lowest
      {-2147483647 - 1, 4294967295u},      // and so do today's outgoings
  };
  MixingMachine m;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.outgoings);
    // No timer runs here, so the batch of the previous row is still in the machine and Start would
    // refuse. Resetting frees it for the next payment.
    m.ResetRecord();
    for (int32_t i = 0; i < 3; ++i) m.ToggleIngredient(i);
    EXPECT_EQ(m.GetChosenCost(), 4294967295u);
    ASSERT_TRUE(m.Start());
    EXPECT_EQ(player->GetMoney(), row.money);
    EXPECT_EQ(player->GetOutgoings(), row.outgoings);
  }
}
