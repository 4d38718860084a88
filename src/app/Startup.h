#pragma once

// Creates the data module, the login window (the main window) and the global search window,
// and shows the login window.
void startProgram();
// Releases what startProgram created and closes the connection.
void endProgram();
