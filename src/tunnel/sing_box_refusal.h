#pragma once
// A start of sing-box refused for a reason the user can act on: the program
// is not a usable sing-box (too old, another program, a build without a tag
// the configuration needs), or sing-box itself refused the configuration at
// start. The text is the bar's ("sing-box 1.15.2 refused the connection
// settings: ..."). Trying another server would meet the same refusal.
#include <QString>

#include <stdexcept>

namespace duvuzero {

class SingBoxStartRefused : public std::runtime_error {
public:
    explicit SingBoxStartRefused(const QString &text, bool permissionDenied = false)
        : std::runtime_error(text.toStdString()), text(text), permissionDenied(permissionDenied)
    {
    }
    QString text;
    // sing-box complained of missing privileges: the permission bar told it.
    bool permissionDenied = false;
};

} // namespace duvuzero
