#pragma once
// The body of the panel's servers endpoint: {"status": true, "servers": [...]}.
#include "core/json.h"
#include "panel/server_model.h"

#include <QCoroTask>

#include <vector>

namespace duvuzero {

// The catalogue carried by a servers response, in the panel's order. Empty
// when the body is missing (null) or its "status" is not exactly JSON true,
// and when "servers" is absent or null. Throws RecordError for a body that
// is not a JSON object, a "servers" that is not an array, or any server that
// fails to parse: one bad entry spoils the whole response.
std::vector<Server> parseServerList(const Json &body);

// The same parse on a worker thread; its RecordError is thrown here.
QCoro::Task<std::vector<Server>> parseServerListOffThread(Json body);

} // namespace duvuzero
