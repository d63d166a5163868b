#pragma once

// "--quit-installed-managers": ends the running instances of the installed manager without any window.
// Answers the exit status: 0 when none is left running, 1 otherwise.
int runQuitMode(int argc, char** argv);
