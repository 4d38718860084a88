#pragma once

// Sets up the Brazilian desk (locale and Qt's translations), creates the data module, the
// login window (the main window) and the global search window, and shows the login window.
void startProgram();
// Releases what startProgram created and closes the connection.
void endProgram();
