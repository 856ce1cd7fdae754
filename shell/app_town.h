// The application's town: the scene read from "world\sim2_town.SCN", the
// car models, the bodies of cars and people, the view's picker, the view
// and the town over them, made together once the application has opened,
// and let go of together, in the reverse order, before the cameras go.
// The accessors reach the application's town while there is one.
#pragma once

#include <memory>

class CarModelLibrary;
class FountainList;
class PeopleWaypoints;
class ScenePicker;
class Town;
class TownBodies;
class TownPicker;
class TownScene;
class TownView;

class TownObjects {
 public:
  // The scene, then the town over it, which finds the people's waypoints
  // and the fountains it is given; the view's on-screen controls go where
  // the program draws them. The scene and the view are also g_townScene
  // and g_townView for the widgets while these live.
  TownObjects(PeopleWaypoints* waypoints, FountainList* fountains);
  // The shop's scene first (it holds a camera slot in its world), then the
  // town and the rest in the reverse of the order they were made.
  ~TownObjects();
  TownObjects(const TownObjects&) = delete;
  TownObjects& operator=(const TownObjects&) = delete;

  Town* GetTown() const { return town_.get(); }
  TownPicker* GetPicker() const;

 private:
  std::unique_ptr<TownScene> scene_;
  std::unique_ptr<CarModelLibrary> carModels_;
  std::unique_ptr<TownBodies> bodies_;
  std::unique_ptr<ScenePicker> picker_;
  std::unique_ptr<TownView> view_;
  std::unique_ptr<Town> town_;
};

// The application's town, its view's picker, the people's waypoints and
// the fountains: null when there is no application or it has not made
// them (or has let go of them).
Town* AppTown();
TownPicker* GetTownPicker();
PeopleWaypoints* AppWaypoints();
FountainList* AppFountains();
