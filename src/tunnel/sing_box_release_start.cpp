// SingBoxWindowsService: the sing-box that will run, known before it starts.
// Its version is read (core/singbox_version.h; through the tunnel service,
// the service reads its own program and says), a program that cannot serve
// is refused with the reason, and the builder's configuration is translated
// into that release's dialect (provisioning/singbox_dialect.h). A sing-box
// that exits before the start has settled is a refused start too, with its
// own first error line as the reason.
#include "tunnel/sing_box_windows_service.h"

#include "core/debug_log.h"
#include "provisioning/singbox_dialect.h"
#include "tunnel/sing_box_refusal.h"

#include <QRegularExpression>

namespace duvuzero {

namespace {

// "FATAL[0000] decode config ..." without its level and time.
QString withoutLevel(const QString &line)
{
    static const QRegularExpression level(QStringLiteral("^(FATAL|ERROR)(\\[\\d+\\])?\\s*"));
    return QString(line).remove(level);
}

bool isErrorLine(const QString &line)
{
    return line.startsWith(QStringLiteral("FATAL")) || line.startsWith(QStringLiteral("ERROR"));
}

} // namespace

void SingBoxWindowsService::refuseStart(const QString &text)
{
    lastRefusal = text;
    _addLog(QStringLiteral("❌ %1").arg(text));
    debugLog(QStringLiteral("sing-box start refused: %1").arg(text));
    throw SingBoxStartRefused(text);
}

QCoro::Task<SingBoxWindowsService::ReleaseStart> SingBoxWindowsService::prepareForRelease(QString config,
                                                                                          QString executable)
{
    // Each co_await a statement of its own: GCC 12 mishandles one inside a
    // conditional expression.
    SingBoxVersion version;
    if (m_tunnelService) {
        try {
            version = co_await m_lifetime.guard(m_tunnelService->singBoxVersion());
        } catch (const TunnelServiceError &error) {
            // polkit refused the question as it would refuse the start.
            notePermissionDenied(error);
            throw;
        }
    } else
        version = co_await m_lifetime.guard(SingBoxVersionReader::instance().read(executable));
    if (!version.ok()) {
        foundVersion = version.versionText();
        refuseStart(QStringLiteral("sing-box cannot be used: %1").arg(version.refusal));
    }
    foundVersion = version.versionText();
    _addLog(QStringLiteral("🔎 sing-box %1 found (tags: %2)")
                .arg(foundVersion, version.tags.isEmpty() ? QStringLiteral("none") : version.tags.join(QLatin1Char(','))));

    const Json document = parseOutsideJson(config.toUtf8());
    if (const QString missing = missingSingBoxTag(version, document); !missing.isEmpty())
        refuseStart(missing);
    const TranslatedSingBoxConfig translated = translateSingBoxConfig(document, *version.release);
    if (!translated.ok())
        refuseStart(QStringLiteral("sing-box %1 cannot take the connection settings: %2")
                        .arg(foundVersion, translated.error));
    ReleaseStart start;
    start.text = translated.text();
    start.environment = translated.environment;
    start.options = translated.options;
    co_return start;
}

void SingBoxWindowsService::noteErrorLine(Child &child, const QString &line)
{
    if (!child.firstError.isEmpty() || !isErrorLine(line))
        return;
    child.firstError = line;
    _addLog(QStringLiteral("❌ sing-box error: %1").arg(withoutLevel(line)));
}

QString SingBoxWindowsService::earlyExitRefusal(const Child &child, int code) const
{
    const QString name = foundVersion.isEmpty() ? QStringLiteral("sing-box") : QStringLiteral("sing-box %1").arg(foundVersion);
    if (!child.firstError.isEmpty())
        return QStringLiteral("%1 refused the connection settings: %2").arg(name, withoutLevel(child.firstError));
    return QStringLiteral("%1 stopped at start (exit code %2)").arg(name).arg(code);
}

} // namespace duvuzero
