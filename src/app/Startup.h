#pragma once

class QWidget;

// The shared global search window, created hidden at start and used for the whole run.
// Filled by the search window's unit through setGlobalSearchWindowFactory.
extern QWidget* F_PesquisaGlobal7;
void setGlobalSearchWindowFactory(QWidget* (*factory)());

// Creates the data module, the login window (the main window) and the global search window,
// and shows the login window.
void startProgram();
// Releases what startProgram created and closes the connection.
void endProgram();
