#pragma once
// A world for tests of the sing-box back-end with the stand-in program
// (tests/fixtures/fake-singbox): a temporary data folder of the client, an asset
// folder holding the stand-in as "singbox/sing-box", and the file the
// stand-in records its start in. Knobs set through it are cleared again, and
// every stand-in still running from this world is killed at the end.
//
// The test target defines FAKE_SINGBOX_EXECUTABLE (the built stand-in).
#include "core/json.h"
#include "platform/process_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace duvuzero::testing {

class SingboxStandIn {
public:
    SingboxStandIn()
    {
        QDir().mkpath(dataFolder());
        QDir().mkpath(folder.filePath(QStringLiteral("assets/singbox")));
        QFile::copy(QStringLiteral(FAKE_SINGBOX_EXECUTABLE), folder.filePath(QStringLiteral("assets/singbox/sing-box")));
        setVariable("DUVUZERO_DATA_DIR", dataFolder());
        setVariable("DUVUZERO_ASSETS_DIR", folder.filePath(QStringLiteral("assets")));
        setVariable("FAKE_SINGBOX_RECORD", recordFile());
    }

    ~SingboxStandIn()
    {
        try {
            ProcessTable(executable()).killAll();
        } catch (...) {
        }
        // Latest first, so a variable set twice gets its first value back.
        for (auto it = m_variables.crbegin(); it != m_variables.crend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }

    // A knob of the stand-in, or any other variable, put back as it was at the end.
    void setVariable(const char *name, const QString &value)
    {
        std::optional<QByteArray> before;
        if (qEnvironmentVariableIsSet(name))
            before = qgetenv(name);
        m_variables.emplace_back(name, std::move(before));
        qputenv(name, value.toUtf8());
    }

    QString dataFolder() const { return folder.filePath(QStringLiteral("data")); }
    QString executable() const { return dataFolder() + QStringLiteral("/DUVUZERO/SingBox/sing-box"); }
    QString configFolder() const { return dataFolder() + QStringLiteral("/VostuVPN/SingBox"); }
    QString recordFile() const { return folder.filePath(QStringLiteral("record.json")); }

    // Puts the stand-in where the client unpacks sing-box.
    void placeExecutable() const
    {
        QDir().mkpath(QFileInfo(executable()).absolutePath());
        QFile::copy(QStringLiteral(FAKE_SINGBOX_EXECUTABLE), executable());
    }

    // What the last stand-in recorded of its start; discarded until it wrote it.
    Json record() const
    {
        QFile file(recordFile());
        return file.open(QIODevice::ReadOnly) ? parseOutsideJson(file.readAll()) : Json(Json::value_t::discarded);
    }

    // The placed stand-ins that run (a tunnel or a check), not the short
    // `version` runs the client makes before each start.
    std::vector<qint64> running() const
    {
        std::vector<qint64> tunnels;
        for (const qint64 pid : ProcessTable(executable()).list()) {
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!commandLine.open(QIODevice::ReadOnly) || commandLine.readAll().split('\0').value(1) != "version")
                tunnels.push_back(pid);
        }
        return tunnels;
    }

    // Starts the placed stand-in the way an earlier run of the client left
    // it: detached from this process. Answers its process id.
    qint64 startLeftover(const QString &configText) const
    {
        placeExecutable();
        QDir().mkpath(configFolder());
        const QString config = configFolder() + QStringLiteral("/leftover.json");
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(configText.toUtf8());
        file.close();
        qint64 pid = 0;
        QProcess::startDetached(executable(), {QStringLiteral("run"), QStringLiteral("-c"), config}, configFolder(), &pid);
        return pid;
    }

    // Processes events until `done` holds or `limitMs` of real time passed;
    // generous, since only a failing wait takes that long and a loaded
    // machine must not turn a slow child process into a failure.
    [[nodiscard]] static bool waitUntil(const std::function<bool()> &done, int limitMs = 60000)
    {
        return QTest::qWaitFor(done, limitMs);
    }

    QTemporaryDir folder;

private:
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_variables;
};

// The text of a JSON string value.
inline QString jsonText(const Json &value)
{
    return value.is_string() ? toQString(value.get<std::string>()) : QString();
}

// A configuration the stand-in accepts, shaped like the builder's output.
inline QString acceptedConfig(const QString &secret = QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"))
{
    Json config = {
        {"log", {{"level", "warn"}}},
        {"inbounds", Json::array({Json{{"type", "tun"}, {"tag", "tun-in"}, {"address", Json::array({"172.19.0.1/30"})}},
                                  Json{{"type", "mixed"}, {"tag", "mixed-in"}, {"listen_port", 2080}}})},
        {"outbounds", Json::array({Json{{"type", "vless"}, {"tag", "proxy"}, {"server", "198.51.100.1"},
                                        {"server_port", 443}, {"uuid", secret.toStdString()}},
                                   Json{{"type", "dns"}, {"tag", "dns-out"}},
                                   Json{{"type", "direct"}, {"tag", "direct"}}})},
        {"route", {{"rules", Json::array({Json{{"protocol", "dns"}, {"outbound", "dns-out"}}})}, {"final", "proxy"}}},
    };
    return toQString(config.dump());
}

} // namespace duvuzero::testing
