// The camera manager's slots the application fills, named by what draws
// through them. The manager has 21; the others are free (12 is its own
// temporary slot).
#pragma once

enum CameraSlot : int {
  kCameraSlotFrontEnd = 0,  // the front end's 2D pass, on the screen rasters
  kCameraSlotSpare = 1,     // made without rasters; nothing draws through it
  kCameraSlotScreen = 2,    // the screen rasters: cleared and presented each frame
  kCameraSlotView = 13,     // the 3D view's rectangle: the town's ground, the shop's people and boxes
  kCameraSlotUnmade = 14,   // never made
  kCameraSlotPick = 15,     // the town's objects, and picking
  kCameraSlotInterior = 16, // the shop's fixed camera, in the shop scene's world
  kCameraSlotCloseUp = 17,  // the interviewed person, into the 128 x 128 render target
};
