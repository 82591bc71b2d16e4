#pragma once
// One profile line split into words the way openvpn splits it, so the check
// judges exactly the directive and arguments openvpn will see.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qimovpn {

// The words of `line`, given with its line feed when it has one (as openvpn
// reads it): white space separates them, "double" and 'single' quotes group
// them, a backslash takes the next character as it is (not inside single
// quotes; "<ca>\" and its line feed make the word "<ca>\n", no block), and a
// word that starts with '#' or ';' ends the line. None when a quotation is
// left open or a backslash comes last, which openvpn refuses.
std::optional<std::vector<std::string>> openvpnWords(std::string_view line);

// White space as openvpn's parser skips it: the C locale's, form feed and
// vertical tab included.
inline constexpr const char *whiteSpace = " \t\n\v\f\r";

// A name from the profile as a message may show it: printable and short.
std::string shown(std::string name);

} // namespace qimovpn
