// The main program's start, step by step, shared by the program (porvex_main.cpp) and
// the start-up benchmark, which watches the main window's first paint.
#pragma once

#include <functional>

class TfrmOrvexMain;

// Starts the program and runs its message loop; returns the exit status. beforeShow,
// when given, sees the main window and the windows beside it just before the main
// window is first shown.
int RunPorvex(int argc, char **argv, const std::function<void(TfrmOrvexMain &)> &beforeShow = {});
