// What the main program's windows reach in the units above the core: the openers of
// the main window's commands and of its start-up steps.
#pragma once

class TfrmOrvexMain;

// Registers every available opener. Runs before the main window is created.
void RegisterMainOpeners();
// Fills the table of openers through which media and sales windows open each other's
// windows (core/uOpeners.h). RegisterMainOpeners calls it; tests call it directly.
void RegisterCrossOpeners();
// The windows that live beside the main window: the e-map, the first child window, made
// (and then given its view) once the main window has been painted and the login has
// passed.
void CreateStartupWindows(TfrmOrvexMain &mainWindow);
