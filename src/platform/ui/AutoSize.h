#pragma once

class QLabel;

namespace ui {

// Makes the label size itself to its text, now and whenever its text changes later (a lookup
// writing a description into it). Meant for labels whose parent places its children by hand:
// that parent gets a layout that moves nothing and only resizes its self-sizing labels.
void setAutoSize(QLabel* label);

// Whether setAutoSize was called for the label.
bool isAutoSize(const QLabel* label);

} // namespace ui
