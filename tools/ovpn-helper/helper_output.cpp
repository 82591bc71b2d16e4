/*
 * Prints an answer in one of two forms and derives the exit code from the same object, so output
 * and code agree.
 */
#include "helper_output.h"

#include <cstdio>

namespace qimovpn {

int finish(const Json &answer, bool asJson)
{
    std::string text;
    if (asJson) {
        // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them.
        text = answer.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    } else {
        for (const auto &[name, value] : answer.items())
            text += name + ": " + (value.is_string() ? value.get<std::string>() : value.dump()) + "\n";
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    const auto success = answer.find("success");
    return success != answer.end() && *success == true ? 0 : 1;
}

Json failure(const std::string &message)
{
    return Json{{"success", false}, {"message", message}};
}

} // namespace qimovpn
