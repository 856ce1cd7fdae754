// The shell's file systems for the engine's file layer, installed while the
// engine opens (between EngineInit and EngineOpen). Without drive letters
// the current directory is not on a drive, so one file system named "unc",
// rooted at the current directory, with 20 open files, becomes the
// default: every relative game path ("data\recipies.xml") is opened there.
#pragma once

// Opens the file-system layer and installs the file systems; false when a
// step fails.
bool InstallFileSystems();
// Takes out every file system InstallFileSystems put in (the application
// does this as it closes, after the engine).
void UninstallFileSystems();
