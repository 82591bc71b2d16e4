#pragma once
// Facade of the sing-box process manager; so far only the re-indenting of a
// configuration before it is written (the rest arrives with the manager).
#include <QString>

namespace duvuzero {

class NetworkSingbox {
public:
    // `text` re-indented with two spaces per level, members in their order;
    // text that does not parse as JSON comes back unchanged.
    static QString _formatJson(const QString &text);
};

} // namespace duvuzero
