#pragma once
// A keying line whose RTS/DTR changes are written to a file, for tests: the
// port is opened for real (so a missing or busy one fails as it would), but
// its control lines are only recorded, which lets a pseudo-terminal stand in
// for a serial port. Each change is a line "RTS 1", "DTR 0", ...
#include <QString>
#include <memory>

#include "keying_line.h"

namespace softmodem {

// As openKeyingLine, with RTS and DTR keying recorded to `record`.
std::unique_ptr<softmodem_io::KeyingLine> OpenRecordedKeyingLine(const softmodem_io::PttSpec& spec,
                                                                 const QString& record, QString* error);

}  // namespace softmodem
