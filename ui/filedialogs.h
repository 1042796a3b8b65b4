#pragma once
// The file dialogs of File > Open and File > Save As.

#include <QString>

#include <optional>

class QWidget;

enum class CsvDialogKind { Open, Save };

/// Runs the dialog of `kind` (OpenDialog1 or SaveDialog1): CSV files, "csv"
/// added to a name without extension, Qt's own widgets.  Each run makes a
/// fresh dialog, so nothing of the last run (a typed path, the name
/// completer's popup) is left over; it starts in the folder of `lastFile`
/// with that name selected, so typing replaces it, or in the current folder
/// the first time.  Save As refuses a read-only file before it asks whether to
/// replace an existing one.  Returns the chosen file and remembers it in
/// `lastFile`; nullopt when cancelled.
std::optional<QString> chooseCsvFile(QWidget* parent, CsvDialogKind kind, QString& lastFile);
