// The application's town: its globals (the scene, the town, the people's
// waypoints and the fountains), the data files the open reads for it, the
// scene and town made once with the first update that loads them, and
// their teardown in the shutdown order (the scene before the town).
#pragma once

class FountainList;
class PeopleWaypoints;
class TownPicker;
class Town;
class TownScene;

extern TownScene* g_townScene;
extern Town* g_town;
extern PeopleWaypoints* g_peopleWaypoints;
extern FountainList g_fountainList;

// "data\fountainList.xml" into g_fountainList; false when it does not load.
bool LoadTownFountains();
// Makes g_peopleWaypoints and loads "data\waypoints.xml" into it; false
// when it does not load (the object stays until the application goes).
bool LoadTownWaypoints();
// Only when neither exists: the scene (read from "world\sim2_town.SCN"),
// then the town over it.
void CreateTownAndScene();
// The town's first update, which loads it.
void UpdateTown(float step);
// The frame's start: the pointer is over no town view until a sub-page
// says so.
void ClearTownPointer();
// The scene first, then the town.
void DeleteTownAndScene();
// The town view's picker while the town lives, else null.
TownPicker* GetTownPicker();
void DeleteTownWaypoints();
