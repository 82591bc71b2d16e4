#pragma once

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace duvuzero::devpanel {

// A path pattern as faults and the request log take it: matched against
// the path after "/api/", "*" standing for any text within one segment.
QRegularExpression apiPathPattern(const QString &pattern);

// What the panel does with one request instead of (or before) answering it
// normally.
struct Fault {
    enum class Kind {
        Normal,  // answer as usual, possibly after a delay
        Answer,  // answer with the given status and body; the request has no effect
        Close,   // close the connection without an answer
        Hang,    // never answer; the connection stays open
        Hold,    // answer as usual once the test releases the held answers
        Drip,    // a 200 answer whose body comes one byte per interval
        Oversize,  // a 200 answer whose body runs to the given size, as fast as it is read
    };

    Kind kind = Kind::Normal;
    int status = 0;
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;  // wait this long (real time) before acting
    int intervalMs = 0;  // Drip: real time between two bytes
    qint64 size = 0;     // Oversize: bytes of the body

    // A forced answer; an empty body becomes {"message": "Scripted answer {status}"}.
    static Fault answer(int status, QByteArray body = {},
                        QByteArray contentType = "application/json");
    static Fault delayed(int delayMs);
    static Fault close();
    static Fault hang();
    static Fault hold();
    // A 200 JSON answer without a length whose body (by default
    // {"message": "Dripped answer"} after 4,000 blanks) comes one byte
    // every `intervalMs` of real time; the connection closes after it.
    static Fault drip(int intervalMs, QByteArray body = {});
    // A 200 JSON answer without a length whose body is one JSON object of
    // `size` bytes, written as fast as the client reads it; the connection
    // closes after it.
    static Fault oversize(qint64 size);
    Fault after(int delayMs) const;
};

// Faults by method and path (see apiPathPattern; the path is decoded and
// without the query). The method "*" matches every method.
//
// A scripted sequence hands out one fault per matching request and then
// runs out; a standing fault applies to every matching request until it is
// cleared. Sequences are consulted before standing faults, in the order
// they were added.
class FaultScript {
public:
    void script(const QByteArray &method, const QString &pathPattern, QList<Fault> sequence);
    void always(const QByteArray &method, const QString &pathPattern, Fault fault);
    void clear();

    // The fault for a request to `apiPath`, consuming one step of a sequence.
    std::optional<Fault> take(const QByteArray &method, const QString &apiPath);

private:
    struct Rule {
        QByteArray method;
        QRegularExpression path;
        QList<Fault> steps;
        bool standing = false;
        bool matches(const QByteArray &method, const QString &apiPath) const;
    };
    static Rule makeRule(const QByteArray &method, const QString &pathPattern);

    QList<Rule> _rules;
};

}  // namespace duvuzero::devpanel
