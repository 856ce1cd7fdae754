// What the application's start-up does for the game's script side: the
// game's widget classes and libraries registered with the script host (in
// their place between "SUBPAGE" and "TABBAR"), the adapters that give the
// game rules the script host, the pointer, the sound effects and the
// lessons through g_gameServices, and MousePoints, which the application
// only creates and deletes.
#pragma once

class CMenuScriptHandler;
class ITownHooks;

// An empty object the application keeps for the run.
class MousePoints {};
extern MousePoints* g_mousePoints;

// Registers the game's classes and libraries with the host, in the order
// the program's class table expects.
void RegisterGameLibraries(CMenuScriptHandler* host);

// Fills g_gameServices with the lessons (g_lessonManager), the script
// host's movies and texts, the front end's pointer, "AVAILABLEFUNCTIONS"
// and "MAINMENUBAR" clicks, the sound effects and the billboard swapper.
// The town fills its own
// entries when it is made.
void InstallGameServices();
// The shop's hooks for the town's load: the shop's scene is read into
// g_interiorScene (once; a missing or damaged file leaves it without a
// world, and the shop's view empty), and attaching the shop's people to
// it is an empty step.
ITownHooks* GetShopTownHooks();
// Takes the shop's scene down (its clumps and camera slot 16 out of its
// world first); the town's teardown calls it before the cameras go.
void ReleaseShopScene();

// Takes them out again (the clock, town and advertising stay the town's).
void RemoveGameServices();
