/*
 * Defines the shared table of service pointers, null until filled in.
 */
#include "game/game_services.h"

GameServices g_gameServices;
