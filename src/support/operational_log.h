// Operational messages (start, listening address, connection, errors, the
// notices a desktop would show in a box) on standard error, one line each.
// When standard error is the journal (systemd sets $JOURNAL_STREAM to its
// device and inode), each line starts with the journal's level prefix
// "<3>", "<4>", "<5>" or "<6>"; on a terminal or in a file it starts with
// "vorkii: " instead.
#pragma once

#include <string>

namespace vorkii::support {

enum class Severity { Error = 3, Warning = 4, Notice = 5, Info = 6 };

void Report(Severity severity, const std::string& text);

// True when standard error is the stream that $JOURNAL_STREAM names.
bool StderrIsJournal();

}  // namespace vorkii::support
