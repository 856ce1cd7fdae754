// The running game as input playback sees it: where to click for a shop
// polygon, a customer's place or a townsperson, checked the way the game
// will meet the click (the front end's hit test must answer the shop view
// or the town's sub-page there, and the shop's polygon search or the town
// view's pick must find what was asked for), and the shop's waiting
// customers and the pharmacist's unit.
#pragma once

#include "shell/playback.h"

// The one instance over the application's globals.
PlaybackGame* GamePlaybackTargets();
