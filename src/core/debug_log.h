#pragma once
// The diagnostic log: one line per decision. Lines go to stderr, to the file
// named by DUVUZERO_LOG_FILE when set, and to any LogCapture alive (tests).
// Never pass a password, token, key, account record or tunnel configuration.
#include <QString>
#include <QStringList>

namespace duvuzero {

void debugLog(const QString &line);

// Collects every line written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    bool contains(const QString &line) const { return m_lines.contains(line); }
    // Whether any line holds `fragment` anywhere.
    bool mentions(const QString &fragment) const;
    int count(const QString &line) const { return static_cast<int>(m_lines.count(line)); }
    void clear() { m_lines.clear(); }

private:
    friend void debugLog(const QString &line);
    QStringList m_lines;
};

} // namespace duvuzero
