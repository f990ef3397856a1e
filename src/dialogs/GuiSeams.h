#pragma once

class QDialog;

// Registers the widget side of the base code's seams: message boxes, the
// sound player and the help viewer. Called once at start-up.
void InstallGuiSeams();

// Runs a modal dialog or sheet as busy activity; returns its result.
int DoModalBusy(QDialog& dialog);
int DoModalSheetBusy(QDialog& sheet);
