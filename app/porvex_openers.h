// What the main program's windows reach in the units above the core: the openers of
// the main window's commands and of its start-up steps.
#pragma once

class TfrmOrvexMain;

// Registers every available opener. Runs before the main window is created.
void RegisterMainOpeners();
// Fills the table of openers through which media and sales windows open each other's
// windows (core/uOpeners.h). RegisterMainOpeners calls it; tests call it directly.
void RegisterCrossOpeners();
// Creates the windows that live beside the main window from the start: the e-map, the
// first child window, whose view is made once the program has started.
void CreateStartupWindows(TfrmOrvexMain &mainWindow);
