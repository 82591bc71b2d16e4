/*
 * Builds Fault values and decides which one a request gets. script and always append rules to one
 * ordered list, and take searches it twice, first for sequences and then for standing faults. A
 * sequence loses a step with each match and its rule goes with the last one, while standing rules
 * stay until clear.
 */
#include "fault_script.h"

namespace duvuzero::devpanel {

QRegularExpression apiPathPattern(const QString &pattern)
{
    QString expression = QRegularExpression::escape(pattern);
    expression.replace(QStringLiteral("\\*"), QStringLiteral("[^/]*"));
    return QRegularExpression(QRegularExpression::anchoredPattern(expression));
}

Fault Fault::answer(int status, QByteArray body, QByteArray contentType)
{
    Fault fault;
    fault.kind = Kind::Answer;
    fault.status = status;
    fault.body = body.isEmpty()
        ? QByteArray("{\"message\":\"Scripted answer ") + QByteArray::number(status) + "\"}"
        : std::move(body);
    fault.contentType = std::move(contentType);
    return fault;
}

Fault Fault::delayed(int delayMs)
{
    Fault fault;
    fault.delayMs = delayMs;
    return fault;
}

Fault Fault::close()
{
    Fault fault;
    fault.kind = Kind::Close;
    return fault;
}

Fault Fault::hang()
{
    Fault fault;
    fault.kind = Kind::Hang;
    return fault;
}

Fault Fault::hold()
{
    Fault fault;
    fault.kind = Kind::Hold;
    return fault;
}

Fault Fault::drip(int intervalMs, QByteArray body)
{
    Fault fault;
    fault.kind = Kind::Drip;
    fault.intervalMs = intervalMs;
    // Leading blanks are valid JSON whitespace, so the full body still parses. At 10 ms a byte
    // they alone take 40 seconds.
    fault.body = body.isEmpty() ? QByteArray(4000, ' ') + "{\"message\":\"Dripped answer\"}" : std::move(body);
    return fault;
}

Fault Fault::oversize(qint64 size)
{
    Fault fault;
    fault.kind = Kind::Oversize;
    fault.size = size;
    return fault;
}

// Works on a copy: Fault::answer(500).after(200) waits 200 ms and then answers 500.
Fault Fault::after(int delayMs) const
{
    Fault fault = *this;
    fault.delayMs = delayMs;
    return fault;
}

bool FaultScript::Rule::matches(const QByteArray &requestMethod, const QString &apiPath) const
{
    if (method != "*" && method.compare(requestMethod, Qt::CaseInsensitive) != 0)
        return false;
    return path.match(apiPath).hasMatch();
}

FaultScript::Rule FaultScript::makeRule(const QByteArray &method, const QString &pathPattern)
{
    return Rule{method.isEmpty() ? QByteArray("*") : method, apiPathPattern(pathPattern), {}, false};
}

void FaultScript::script(const QByteArray &method, const QString &pathPattern, QList<Fault> sequence)
{
    // take removes a first step from any sequence it matches, so a rule without steps must not
    // enter the list.
    if (sequence.isEmpty())
        return;
    Rule rule = makeRule(method, pathPattern);
    rule.steps = std::move(sequence);
    _rules.append(std::move(rule));
}

void FaultScript::always(const QByteArray &method, const QString &pathPattern, Fault fault)
{
    Rule rule = makeRule(method, pathPattern);
    rule.steps = {std::move(fault)};
    rule.standing = true;
    _rules.append(std::move(rule));
}

void FaultScript::clear()
{
    _rules.clear();
}

std::optional<Fault> FaultScript::take(const QByteArray &method, const QString &apiPath)
{
    for (qsizetype i = 0; i < _rules.size(); ++i) {
        Rule &rule = _rules[i];
        if (rule.standing || !rule.matches(method, apiPath))
            continue;
        // The fault is moved out before its rule is removed, since removeAt ends the life of what
        // `rule` refers to.
        Fault fault = rule.steps.takeFirst();
        if (rule.steps.isEmpty())
            _rules.removeAt(i);
        return fault;
    }
    // Reached when no sequence matches. The earliest standing match wins, and its step is copied,
    // not consumed.
    for (const Rule &rule : std::as_const(_rules)) {
        if (rule.standing && rule.matches(method, apiPath))
            return rule.steps.first();
    }
    return std::nullopt;
}

}  // namespace duvuzero::devpanel
