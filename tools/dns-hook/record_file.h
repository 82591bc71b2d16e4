#pragma once
// Writing the DNS record where the service looks for it, whole or not at
// all: a reader sees the old record or the new one, never part of either.
#include <string>

namespace dnshook {

// Writes `content` to a new file beside `path` and renames it over `path`.
// False, with `error`, when any step fails (the new file is removed then).
bool replaceFile(const std::string &path, const std::string &content, std::string &error);

} // namespace dnshook
