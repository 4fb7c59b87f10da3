// SIGTERM and SIGINT (a window closed by the desktop session, `kill`, `timeout`, Ctrl+C) ask the
// game to quit at the end of the current frame, so that it shuts down as it does when the player
// quits: the save is flushed and the input recording (--record) is written to its last frame.
// A second signal of the same kind ends the program at once.
#pragma once

namespace app {

/// Installs the handlers; the program does so once, before the game runs. Without it (tests that
/// run the game in their own process) the signals keep their usual meaning.
void InstallQuitSignalHandlers();
/// Whether a quit signal has come since the handlers were installed.
bool QuitSignalReceived();
/// The signal that came (0 when none has).
int QuitSignalNumber();

}  // namespace app
