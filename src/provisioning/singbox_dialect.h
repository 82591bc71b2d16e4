#pragma once
// The one translation step from the configuration the builder writes
// (SingboxConfig: the 1.11 dialect, one form for every release) to the
// dialect of the sing-box release that will run it. Pure: a document in, a
// document out, nothing read from outside.
//
//   1.11        the document as written. No deprecated feature of it is due
//               for removal in the next release, so sing-box only warns.
//   1.12        the document as written, plus the ENABLE_DEPRECATED_*
//               variables 1.12 demands for the forms 1.13 removes: the
//               special outbound `dns` and the WireGuard outbound. Only those
//               the document uses are named. The legacy inbound fields
//               (`sniff`, ...) and the `block` outbound need none: 1.12
//               never reports them.
//   1.13        sing-box's migration guide applied: special outbounds become
//               the rule actions `hijack-dns` and `reject`; inbound `sniff`,
//               `domain_strategy` and `udp_disable_domain_unmapping` become
//               `sniff`, `resolve` and `route-options` rules for those
//               inbounds, ahead of every other rule; the WireGuard outbound
//               becomes a WireGuard endpoint with one peer (same server, keys,
//               reserved bytes, MTU and addresses, all of IPv4 and IPv6
//               allowed as the outbound allowed); legacy DNS servers become
//               typed ones (`type: local`, `type: https` with `server`, ...,
//               `address_resolver` as `domain_resolver`); the DNS rule
//               `outbound` becomes `route.default_domain_resolver` (for
//               `any`) or the named outbounds' `domain_resolver`. The typed
//               forms exist since 1.12, and 1.13 would demand variables for
//               the legacy ones, due for removal in 1.14.
//   1.14 and    as 1.13, and what 1.14 deprecates is replaced or dropped:
//   later       `dns.independent_cache` and `cache_file.store_rdrc` go, a
//               remote rule set's `download_detour` becomes its `http_client`
//               (a rule set without one gets the default outbound's, which
//               was the implicit choice). A release newer than we know gets
//               this newest dialect.
//   before 1.11 refused.
//
// In every release the tun inbound's `inet4_address`/`inet6_address` (and
// their route forms) are merged into `address` (there since 1.10), so no
// release needs a variable for them.
//
// Where a form has no exact equivalent the nearest behaviour is written and
// the code says why (the inbound `sniff_override_destination` above all).
// A document with a form the translation cannot map is refused: `error`
// names the field by its path in the document ("dns.servers[0].address"),
// the document is null, and nothing half-translated comes back.
//
// The caller sets each variable of `environment` to "true" in sing-box's
// environment and passes `options` to `sing-box run` (`--disable-color`: a
// colourless log for the line-by-line relay; `log.disable_color` is not a
// field of the configuration, and sing-box refuses unknown fields).
#include "core/json.h"
#include "core/singbox_release.h"

#include <QString>
#include <QStringList>

namespace duvuzero {

struct TranslatedSingBoxConfig {
    Json document;           // null when refused
    QStringList environment; // e.g. "ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS"
    QStringList options;     // for `sing-box run`
    QString error;           // empty unless refused

    bool ok() const { return error.isEmpty(); }
    // The document as the builder writes it: indented by two, member order kept.
    QString text() const;
};

// `document` is the builder's form (it is read, never changed).
TranslatedSingBoxConfig translateSingBoxConfig(const Json &document, const SingBoxRelease &release);
// The same from the builder's text; text that is not a JSON object is refused.
TranslatedSingBoxConfig translateSingBoxConfig(const QString &text, const SingBoxRelease &release);

} // namespace duvuzero
