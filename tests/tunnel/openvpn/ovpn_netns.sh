#!/usr/bin/env bash
# A real OpenVPN server for the tunnel tests, in its own network namespace,
# and an empty client namespace joined to it by a veth pair.
#
#   OVPN_TEST_PASSWORD=... ovpn_netns.sh up DIR RUN USER   namespaces, certificates, server, DIR/client.ovpn
#   ovpn_netns.sh up DIR RUN -          the same with a client certificate and no password
#   ovpn_netns.sh down DIR RUN          stops the server, removes the namespaces
#
# RUN (1..60000) makes names and subnets unique per run: namespaces
# qovs-RUN / qovc-RUN, veths qvs-RUN / qvc-RUN, veth subnet 172.30.X.Y/30,
# tunnel subnet 10.123.Z.0/24. Every address lives inside the two namespaces.
# The server accepts USER with the password OVPN_TEST_PASSWORD only (taken
# from the environment, never a command line); with "-" for USER it asks for
# no password and accepts the client certificate that DIR/client.ovpn
# carries inline instead. DIR/server-tunnel-address holds the server's
# address inside the tunnel. The server pushes that address as the
# tunnel's DNS server and "vpn.test" as its domain.
#
# With OVPN_TEST_OUTSIDE=1, "up" also makes an "outside" host, namespace
# qovo-RUN, behind the server (veths qvso-RUN / qvo-RUN, subnet 172.31.X.Y/30,
# IPv6 2001:db8:7d:H::/64; the client link gets 2001:db8:7c:H::/64). The
# server routes between the client and the outside host and NATs only what
# comes out of the tunnel, so the outside host sees the client's own
# address for a direct packet and the server's for a tunnelled one. The
# client's default routes go to the server. DIR/outside-address,
# DIR/outside-address6, DIR/server-outside-address, DIR/client-address and
# DIR/client-address6 hold the addresses.
set -euo pipefail

cmd=$1 dir=$2 run=$3
server_ns=qovs-$run client_ns=qovc-$run
server_veth=qvs-$run client_veth=qvc-$run
x=$(((run / 64) % 256)) y=$(((run % 64) * 4))
server_ip=172.30.$x.$((y + 1)) client_ip=172.30.$x.$((y + 2))
tunnel_net=10.123.$((run % 256))
outside_ns=qovo-$run server_out=qvso-$run outside_veth=qvo-$run
server_out_ip=172.31.$x.$((y + 1)) outside_ip=172.31.$x.$((y + 2))
h=$(printf '%x' "$run")
client_net6=2001:db8:7c:$h outside_net6=2001:db8:7d:$h

down() {
  if [ -f "$dir/server.pid" ]; then
    pid=$(cat "$dir/server.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  ip netns pids "$server_ns" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
  ip netns pids "$client_ns" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
  ip netns pids "$outside_ns" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
  ip netns del "$server_ns" 2>/dev/null || true
  ip netns del "$client_ns" 2>/dev/null || true
  ip netns del "$outside_ns" 2>/dev/null || true
}

outside() {
  ip netns add "$outside_ns"
  ip link add name "$server_out" netns "$server_ns" type veth peer name "$outside_veth" netns "$outside_ns"
  ip -n "$outside_ns" link set lo up
  ip -n "$server_ns" addr add "$server_out_ip/30" dev "$server_out"
  ip -n "$outside_ns" addr add "$outside_ip/30" dev "$outside_veth"
  ip -n "$server_ns" addr add "$client_net6::1/64" dev "$server_veth" nodad
  ip -n "$client_ns" addr add "$client_net6::2/64" dev "$client_veth" nodad
  ip -n "$server_ns" addr add "$outside_net6::1/64" dev "$server_out" nodad
  ip -n "$outside_ns" addr add "$outside_net6::2/64" dev "$outside_veth" nodad
  ip -n "$server_ns" link set "$server_out" up
  ip -n "$outside_ns" link set "$outside_veth" up
  ip netns exec "$server_ns" sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1
  ip -n "$client_ns" route add default via "$server_ip"
  ip -n "$client_ns" -6 route add default via "$client_net6::1"
  ip -n "$outside_ns" route add "172.30.$x.$y/30" via "$server_out_ip"
  ip -n "$outside_ns" -6 route add "$client_net6::/64" via "$outside_net6::1"
  printf 'table ip duvuzero-test-nat {\n chain out {\n  type nat hook postrouting priority srcnat;\n  ip saddr %s.0/24 oifname "%s" masquerade\n }\n}\n' \
    "$tunnel_net" "$server_out" | ip netns exec "$server_ns" nft -f -
  echo "$outside_ip" > outside-address
  echo "$outside_net6::2" > outside-address6
  echo "$server_out_ip" > server-outside-address
  echo "$client_ip" > client-address
  echo "$client_net6::2" > client-address6
}

if [ "$cmd" = down ]; then
  down
  exit 0
fi

user=$4
if [ "$user" = - ]; then password=; else password=${OVPN_TEST_PASSWORD:?}; fi
trap 'down' ERR
mkdir -p "$dir"
cd "$dir"

ip netns add "$server_ns"
ip netns add "$client_ns"
ip link add name "$server_veth" netns "$server_ns" type veth peer name "$client_veth" netns "$client_ns"
ip -n "$server_ns" addr add "$server_ip/30" dev "$server_veth"
ip -n "$client_ns" addr add "$client_ip/30" dev "$client_veth"
for ns in "$server_ns" "$client_ns"; do ip -n "$ns" link set lo up; done
ip -n "$server_ns" link set "$server_veth" up
ip -n "$client_ns" link set "$client_veth" up
if [ -n "${OVPN_TEST_OUTSIDE:-}" ]; then outside; fi

openssl ecparam -name prime256v1 -genkey -noout -out ca.key 2>/dev/null
openssl req -x509 -new -key ca.key -sha256 -days 2 -subj "/CN=Test CA $run" -out ca.crt 2>/dev/null
openssl ecparam -name prime256v1 -genkey -noout -out server.key 2>/dev/null
openssl req -new -key server.key -subj "/CN=server-$run" -out server.csr 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyAgreement\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -sha256 \
  -extfile server.ext -out server.crt 2>/dev/null
if [ "$user" = - ]; then
  openssl ecparam -name prime256v1 -genkey -noout -out client.key 2>/dev/null
  openssl req -new -key client.key -subj "/CN=client-$run" -out client.csr 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyAgreement\nextendedKeyUsage=clientAuth\n' > client.ext
  openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -sha256 \
    -extfile client.ext -out client.crt 2>/dev/null
  client_auth="<cert>
$(cat client.crt)
</cert>
<key>
$(cat client.key)
</key>"
  server_auth=""
else
  printf '%s\n' "$user" > expected-user
  printf '%s\n' "$password" > expected-password
  chmod 600 expected-user expected-password
  cat > check-password.sh <<SCRIPT
#!/bin/sh
# via-file: line 1 the user name, line 2 the password
[ "\$(sed -n 1p "\$1")" = "\$(cat "$dir/expected-user")" ] && [ "\$(sed -n 2p "\$1")" = "\$(cat "$dir/expected-password")" ]
SCRIPT
  chmod 700 check-password.sh
  client_auth="auth-user-pass"
  server_auth="verify-client-cert none
username-as-common-name
script-security 2
auth-user-pass-verify $dir/check-password.sh via-file"
fi
chmod 600 ./*.key

cat > server.conf <<CONF
dev tun
proto udp
local $server_ip
port 1194
topology subnet
server $tunnel_net.0 255.255.255.0
ca $dir/ca.crt
cert $dir/server.crt
key $dir/server.key
dh none
$server_auth
keepalive 2 10
push "dhcp-option DNS $tunnel_net.1"
push "dhcp-option DOMAIN vpn.test"
disable-dco
verb 3
CONF

cat > client.ovpn <<CONF
client
dev tun
proto udp
remote $server_ip 1194
nobind
remote-cert-tls server
verify-x509-name server-$run name
$client_auth
verb 3
<ca>
$(cat ca.crt)
</ca>
CONF
echo "$tunnel_net.1" > server-tunnel-address

setsid ip netns exec "$server_ns" openvpn --config server.conf > server.log 2>&1 < /dev/null &
echo $! > server.pid
for _ in $(seq 100); do
  grep -q "Initialization Sequence Completed" server.log && exit 0
  kill -0 "$(cat server.pid)" 2>/dev/null || break
  sleep 0.1
done
echo "the OpenVPN server did not start:" >&2
cat server.log >&2
down
exit 1
