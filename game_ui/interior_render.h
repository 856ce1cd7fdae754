// Drawing the shop interior: its scene world through camera slot 16 on the
// fixed interior camera, its people as sprites and its product boxes. The interior view calls
// RenderInterior between its own camera changes; it leaves slot 13 current.
#pragma once

class CameraManager;
class ISpriteSink;
class InteriorScene;
class PersonSpriteBatcher;
class ZadodorInterior;
class ZadodorPerson;

// One person's sprite when active: (x, z), the person's sheet, frame (base
// 0, 14, 7 or 21 by facing, plus the walk frame) and icon.
void DrawInteriorPerson(const ZadodorPerson& person, ISpriteSink* sink);

// Every active customer, place 0 first, then the pharmacist when active.
void DrawInteriorPeople(const ZadodorInterior& interior, ISpriteSink* sink);

// Render states, the camera, the scene's world, the people (scale 65),
// then the shelved and carried product boxes. Without a scene nothing is drawn; the camera still ends on slot 13.
void RenderInterior(const ZadodorInterior& interior, const InteriorScene* scene, CameraManager* cameras,
                    PersonSpriteBatcher* people);
