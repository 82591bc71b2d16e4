#pragma once
// The names the tunnel service and its callers share: where it answers on
// the system bus, the polkit action that guards it, and the errors it
// answers with.
//
// Interface org.duvuzero.Tunnel1 at /org/duvuzero/Tunnel1:
//   StartSingBox(s configuration)
//   StartOpenVpn(s profile, s username, s password)
//       the profile must pass the OpenVPN profile check (InvalidInput names
//       the refused directive); the credentials answer openvpn's request
//       and are never written to a disk; empty when the profile asks for none
//   Stop() -> b             true when a tunnel was running and is stopped
//       now, or when its blocking ("blocked") is removed now
//   SetKillSwitch(b enabled, b allowLocalNetwork)
//       any caller polkit allows; kept by the service across its restarts
//       and in force at once: a running tunnel's rules go in (FirewallFailed
//       and the setting unchanged when they cannot), turned off the rules
//       go and "blocked" becomes "down". While it is on a start puts the
//       firewall's rules in before the program runs, and is refused with
//       StartFailed when they cannot go in; with it off a start runs no nft
//   Status() -> (s state, s protocol, x sinceMs, x pid, i exitCode)
//       state "down", "connecting" (openvpn started, not up yet, or
//       reconnecting), "connected" or "blocked" (the tunnel program ended
//       on its own, or the service was restarted while its tunnel was meant
//       to be up, with the kill switch on: its rules stay and nothing
//       leaves outside the tunnel until a Stop, the switch turned off or a
//       new start; its owner or root may stop it, or any allowed caller when
//       the service was restarted); protocol "sing-box" or "openvpn" (the
//       last tunnel's when down); sinceMs is the time of the last change in
//       ms since the epoch; pid 0 when no program runs or the caller is
//       neither its owner nor root; exitCode the last program's, -1
//       while it runs or when none ran
//   Output(x after) -> (as lines, x next)
//       the tunnel program's lines numbered after `after`; `next` for the
//       following call
//   SingBoxVersion() -> (s version, s tags)
//       the release ("1.13.2") and the build tags (comma-separated) of the
//       service's own sing-box, as its `version` command prints them (read
//       once per program file); ProgramRefused with the reason when that
//       program is not a sing-box the client can use (none, no answer,
//       another program, older than 1.11). Checked with polkit as Status is
//   Watch()                 the caller hears the signals from now on (of a
//                           tunnel that runs, or that dropped and blocks)
// Limits, for every caller:
//   A configuration or profile of more than 1 MiB, a user name or password
//   of more than 4 KiB: InvalidInput at once, naming the limit, before
//   polkit is asked.
//   A few calls waiting for their answers per user (by uid, whichever of its
//   bus connections they come from), and some in all: a call over the bound
//   is TooManyCalls at once; another user's calls are served meanwhile.
// Signals, sent only to the bus names of the tunnel's owner, never broadcast:
//   StatusChanged(s state, s protocol, x sinceMs, x pid, i exitCode)
//   OutputAdded(as lines)
#include <QDBusError>
#include <QDBusMessage>
#include <QMetaType>
#include <QString>

namespace duvuzero::tunnelbus {

inline const QString serviceName = QStringLiteral("org.duvuzero.Tunnel1");
inline const QString objectPath = QStringLiteral("/org/duvuzero/Tunnel1");
inline const QString interfaceName = QStringLiteral("org.duvuzero.Tunnel1");
inline const QString controlAction = QStringLiteral("org.duvuzero.tunnel.control");

// Error names of the interface's failures.
inline const QString permissionDenied = QStringLiteral("org.duvuzero.Tunnel1.Error.PermissionDenied");
inline const QString busy = QStringLiteral("org.duvuzero.Tunnel1.Error.Busy");
inline const QString invalidInput = QStringLiteral("org.duvuzero.Tunnel1.Error.InvalidInput");
inline const QString programRefused = QStringLiteral("org.duvuzero.Tunnel1.Error.ProgramRefused");
inline const QString startFailed = QStringLiteral("org.duvuzero.Tunnel1.Error.StartFailed");
inline const QString firewallFailed = QStringLiteral("org.duvuzero.Tunnel1.Error.FirewallFailed");
inline const QString tooManyCalls = QStringLiteral("org.duvuzero.Tunnel1.Error.TooManyCalls");

// Qt DBus hands these through queued signals when a call fails; registered
// up front, they make no "invalid type" complaints. Every program that calls
// the service, and the service itself, does this first.
inline void registerErrorTypes()
{
    qRegisterMetaType<QDBusError>();
    qRegisterMetaType<QDBusMessage>();
}

} // namespace duvuzero::tunnelbus
