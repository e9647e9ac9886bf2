#pragma once
class QWidget;

// Closes `window` (which saves the settings) when the process gets SIGTERM,
// SIGINT or SIGHUP, so that a logout or Ctrl+C keeps the user's state.
void closeOnTerminationSignals(QWidget *window);

// Whether one of those signals has come.
bool terminationRequested();
