#pragma once
// OpenVPN client profiles written the way VPN services hand them out, with
// placeholders for their key material (see profile_material.h).
#include <QByteArray>

namespace duvuzero::testing::profiles {

// Directives of a client with user name and password; the server is pinned.
inline const QByteArray head = "client\ndev tun\nproto udp\nremote 192.0.2.1 1194\nnobind\nremote-cert-tls server\n"
                        "auth-user-pass\n<ca>\n{ca}\n</ca>\n";

// A service that has handed out the same profile for years: inline keys,
// old tuning directives, a static tls-auth key.
inline const QByteArray classicProvider = R"(# Example Networks -- profile for account 4711
client
dev tun
proto udp
remote us-east-1.vpn.example.net 1194
remote us-east-2.vpn.example.net 1194
remote-random
resolv-retry infinite
nobind
persist-key
persist-tun
tun-mtu 1500
tun-mtu-extra 32
mssfix 1450
ping 15
ping-restart 0
ping-timer-rem
reneg-sec 0
fast-io
remote-cert-tls server
auth-user-pass
comp-lzo no
verb 3
cipher AES-256-CBC
auth SHA512
key-direction 1
<ca>
{ca}
</ca>
<cert>
{cert}
</cert>
<key>
{key}
</key>
<tls-auth>
{ta}
</tls-auth>
)";

// Written on Windows: a byte-order mark, CR LF, variables other clients
// read, and the server pinned by name only.
inline const QByteArray windowsEditedProvider =
    "\xEF\xBB\xBF"
    "setenv FORWARD_COMPATIBLE 1\r\n"
    "client\r\n"
    "dev tun\r\n"
    "proto udp\r\n"
    "remote 198.51.100.20 443\r\n"
    "nobind\r\n"
    "setenv CLIENT_CERT 0\r\n"
    "auth-user-pass\r\n"
    "auth-retry nointeract\r\n"
    "tun-ipv6\r\n"
    "persist-remote-ip\r\n"
    "verify-x509-name 'vpn server 7' name\r\n"
    "data-ciphers AES-256-GCM:CHACHA20-POLY1305\r\n"
    "block-ipv6\r\n"
    "<ca>\r\n{ca}\r\n</ca>\r\n"
    "<tls-crypt>\r\n{ta}\r\n</tls-crypt>\r\n";

// Two ways to the same server, a client certificate, and the server's
// certificate pinned by its fingerprint.
inline const QByteArray connectionProvider = R"(client
dev tun
nobind
<connection>
remote 203.0.113.5 1194 udp
connect-timeout 10
</connection>
<connection>
remote 203.0.113.5 443 tcp-client
</connection>
peer-fingerprint {fingerprint}
<cert>
{cert}
</cert>
<key>
{key}
</key>
)";

// The shape of Debian's example client.conf with the keys inline, and the
// lines a Windows client's profile adds.
inline const QByteArray debianStyle = R"(##############################################
# Sample client-side OpenVPN configuration   #
##############################################

# This side is a client and pulls its settings.
client

;dev tap
dev tun

# The name of the TAP adapter on Windows:
;dev-node MyTap

;proto tcp
proto udp

# The server's host name and port; several
# for balancing the load.
remote my-server-1 1194
;remote my-server-2 1194

;remote-random

resolv-retry infinite

nobind

;user openvpn
;group openvpn

persist-key
persist-tun

;mute-replay-warnings

<ca>
{ca}
</ca>
<cert>
{cert}
</cert>
<key>
{key}
</key>

# Check that the server's certificate is one
# made for a server.
remote-cert-tls server

<tls-auth>
{ta}
</tls-auth>
key-direction 1

verb 3
;mute 20

# For Windows clients
block-outside-dns
register-dns
setenv opt block-outside-dns
route-method exe
windows-driver wintun
ignore-unknown-option block-outside-dns
)";

// Certificate only: a PKCS#12 bundle and a revocation list, and old
// directives openvpn still takes.
inline const QByteArray certificateOnly = R"(client
dev tun
proto tcp-client
remote 192.0.2.44 443
nobind
ns-cert-type server
mtu-disc yes
tls-timeout 2
inactive 3600
max-routes 200
script-security 1
<pkcs12>
{pkcs12}
</pkcs12>
<crl-verify>
{crl}
</crl-verify>
)";

// An older generator announces each key as [inline] before its block, and
// pins nothing about the server.
inline const QByteArray announcedInline = R"(client
dev tun
remote 192.0.2.60 1194 udp
auth-user-pass
ca [inline]
cert [inline]
key [inline]
tls-auth [inline] 1
<ca>
{ca}
</ca>
<cert>
{cert}
</cert>
<key>
{key}
</key>
<tls-auth>
{ta}
</tls-auth>
)";

inline const QByteArray tlsCryptV2Provider = R"(client
dev tun
proto udp
remote 192.0.2.70 1194
nobind
remote-cert-tls server
auth-user-pass
<ca>
{ca}
</ca>
<extra-certs>
{ca}
</extra-certs>
<tls-crypt-v2>
{tlscryptv2}
</tls-crypt-v2>
)";

} // namespace duvuzero::testing::profiles
