#pragma once
// Readings shared by the VLESS and VMess account records.
#include "panel/record_fields.h"

#include <QString>

namespace duvuzero {

// "username", else "name"; "" when neither is there.
QString accountUsername(const RecordReader &reader);
// "port" as text: a JSON number or text; "443" when absent.
QString accountPortText(const RecordReader &reader);
// A port text read as a decimal integer; 443 when it is not one.
qint64 accountPortNumber(const QString &portText);

// "message" and "success", written back only when present.
std::optional<bool> optionalFlag(const RecordReader &reader, std::string_view key);
void writeMessageAndSuccess(Json &object, const std::optional<QString> &message, const std::optional<bool> &success);

} // namespace duvuzero
