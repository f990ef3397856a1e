#pragma once

class QWidget;

// The About box (dialog 100), run through DoModalBusy.
void ShowAboutBox(QWidget* owner);
