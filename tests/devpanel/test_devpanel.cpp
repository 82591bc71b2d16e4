// The development panel answered over real loopback HTTP.

#include "dev_panel.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace duvuzero::devpanel;

// Lets a whole Fault be a test data column, as the drip and oversize rows need.
Q_DECLARE_METATYPE(duvuzero::devpanel::Fault)

namespace {

// What one request came to, copied out of the reply so that it outlives it. A request that got no
// HTTP response keeps status 0 and tells its story through error alone.
struct Answer {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    // A discarded value when the body was empty or not JSON; contains() is then false.
    Json body;
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// JSON as text, so that QCOMPARE shows both sides.
QString text(const Json &json)
{
    // dump() without arguments writes no extra white space, so equal values give equal text.
    return QString::fromStdString(json.dump());
}

}  // namespace

// One panel serves all the tests. init() resets faults and the request log but not accounts, so
// the tests keep apart by using e-mail addresses, nodes and client names of their own: a reused
// address would get 422 where 201 is expected.
class TestDevPanel : public QObject {
    Q_OBJECT

private:
    DevPanel _panel;
    QNetworkAccessManager _network;

    // Sends one request and blocks until it has finished, so that the tests read as a straight
    // sequence. Waiting happens in a nested event loop, because Qt's network classes make progress
    // only while events are processed.
    Answer send(const QByteArray &method, const QString &path, const Headers &headers = {},
                const QByteArray &body = {}, int timeoutMs = 0, const QString &base = {})
    {
        // The panel's base URL ends in "/api/", so paths for it start without a slash. A caller
        // passing another base writes the leading slash and the full path itself.
        QNetworkRequest request(QUrl((base.isEmpty() ? _panel.baseUrl() : base) + path));
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        // Zero sets no time limit. A request to a fault that never answers must pass one, or
        // loop.exec() would not return.
        if (timeoutMs > 0)
            request.setTransferTimeout(timeoutMs);
        QNetworkReply *reply = _network.sendCustomRequest(request, method, body);
        QEventLoop loop;
        // finished() is emitted from the event loop, not from within sendCustomRequest(), so
        // connecting after the request has been sent loses nothing.
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Answer answer;
        answer.error = reply->error();
        // Without a response the attribute is an invalid QVariant, which toInt() turns into 0.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An aborted reply, as after a timeout, is closed and cannot be read; it counts as an
        // empty body.
        const QByteArray bytes = reply->isOpen() ? reply->readAll() : QByteArray();
        // The last argument turns exceptions off: text that is not JSON gives a discarded value,
        // so error answers pass through here like any other.
        answer.body = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        // Deletion waits for the event loop, since the reply may still have events pending.
        reply->deleteLater();
        return answer;
    }

    Headers appKey() const { return {{"x-app-key", _panel.options().appKey.toUtf8()}}; }
    // The JSON content type goes along because the provisioning calls that use these headers send
    // JSON bodies, unlike the form bodies of guest and login calls.
    Headers apiToken() const
    {
        return {{"Content-Type", "application/json"}, {"X-API-Token", _panel.options().apiToken.toUtf8()}};
    }

    // Values are percent-encoded before QUrlQuery sees them, because it leaves a plus sign as it
    // is and a form decoder reads that as a space. "host a+b" goes in as "host%20a%2Bb" and so
    // arrives with its plus intact. Names are added as given.
    static QByteArray form(const QList<QPair<QString, QString>> &fields)
    {
        QUrlQuery query;
        for (const auto &[name, value] : fields)
            query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        return query.toString(QUrl::FullyEncoded).toUtf8();
    }

    // Returns the new guest's token, or an empty string unless the panel answered 201, for example
    // when the address is taken. Callers check for empty before using it; reading the token out of
    // an error body would throw.
    QString createGuest(const QString &email)
    {
        const Answer created = send("POST", QStringLiteral("guest/user/create"), appKey(),
                                    form({{QStringLiteral("email"), email}}));
        if (created.status != 201)
            return {};
        return QString::fromStdString(created.body["user"]["app_account_token"].get<std::string>());
    }

private slots:
    void initTestCase()
    {
        // Zero means the panel did not start. A failure here makes Qt Test skip the test
        // functions, which could not reach a panel anyway.
        QVERIFY(_panel.start() != 0);
        QVERIFY(_panel.baseUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
        // send() appends paths directly to this address, so the closing slash is part of the
        // contract.
        QVERIFY(_panel.baseUrl().endsWith(QStringLiteral("/api/")));
    }

    // Qt Test calls this before every test function and every data row. Without it a fault left by
    // one test would answer the next, and the request counts would add up across tests.
    void init()
    {
        _panel.faults().clear();
        _panel.clearRequests();
    }

    void guestCreateThenFetch()
    {
        const QString email = QStringLiteral("guest4711@guest.example");
        const Answer created = send("POST", QStringLiteral("guest/user/create"),
                                    appKey() + Headers{{"Accept", "application/json"}},
                                    form({{QStringLiteral("email"), email}}));
        QCOMPARE(created.status, 201);
        QCOMPARE(text(created.body["user"]["email"]), text(Json(email.toStdString())));
        const std::string token = created.body["user"]["app_account_token"].get<std::string>();
        // The token is checked for its length only; its characters differ from guest to guest.
        QCOMPARE(token.size(), size_t(64));

        const Answer fetched = send("GET", QStringLiteral("guest/user/") + QString::fromStdString(token), appKey());
        QCOMPARE(fetched.status, 200);
        QCOMPARE(text(fetched.body["user"]["email"]), text(Json(email.toStdString())));
        QCOMPARE(text(fetched.body["user"]["is_guest"]), text(Json(true)));

        // The same address cannot make a second guest, and unknown tokens are not found.
        QCOMPARE(send("POST", QStringLiteral("guest/user/create"), appKey(), form({{QStringLiteral("email"), email}}))
                     .status,
                 422);
        // A request with a valid app key, so the 404 speaks of the token and not of the
        // credentials.
        QCOMPARE(send("GET", QStringLiteral("guest/user/0000"), appKey()).status, 404);

        // The log holds refused requests too: the 201 and the 422 make two.
        const QList<PanelRequest> creations = _panel.requestsTo("POST", QStringLiteral("guest/user/create"));
        QCOMPARE(creations.size(), 2);
        // The header was sent as "x-app-key" and is looked up in capitals, and "Accept" below in
        // lower case: names compare without regard to case.
        QCOMPARE(creations.first().header("X-APP-KEY"), _panel.options().appKey.toUtf8());
        QCOMPARE(creations.first().header("accept"), QByteArray("application/json"));
        // The star matches any token, so this counts both the fetch that succeeded and the one
        // answered with 404.
        QCOMPARE(_panel.requestsTo("GET", QStringLiteral("guest/user/*")).size(), 2);
    }

    // An empty header name means that the request goes out without credentials. The rest of each
    // request is filled in, so that what is missing or wrong is the credential.
    void credentialsAreChecked_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("body");

        // This client name is used by no other test, so the check that no account exists for it
        // cannot be upset by the provisioning test.
        const QByteArray nodeBody = R"({"ip":"198.51.100.1","client_name":"user_0badc0de_windows"})";
        QTest::newRow("guest create without app key") << QByteArray("POST") << "guest/user/create" << QByteArray()
                                                      << QByteArray() << QByteArray("email=g1%40guest.example");
        // A key that is present but wrong must be treated like a missing one. The bearer and the
        // API token get the same pair of rows.
        QTest::newRow("guest create with wrong app key") << QByteArray("POST") << "guest/user/create"
                                                         << QByteArray("x-app-key") << QByteArray("not-the-key")
                                                         << QByteArray("email=g2%40guest.example");
        QTest::newRow("user without bearer") << QByteArray("GET") << "user" << QByteArray() << QByteArray()
                                             << QByteArray();
        QTest::newRow("user with unknown bearer") << QByteArray("GET") << "user" << QByteArray("Authorization")
                                                  << QByteArray("Bearer 1234") << QByteArray();
        QTest::newRow("servers without bearer") << QByteArray("GET") << "servers?platform=windows&protocol=vless_vmess"
                                                << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("residential without account token") << QByteArray("GET") << "residential-ip/1/credentials"
                                                           << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("provisioning without api token") << QByteArray("POST") << "vpn/get-vless" << QByteArray()
                                                        << QByteArray() << nodeBody;
        QTest::newRow("provisioning with wrong api token") << QByteArray("POST") << "vpn/register-vless"
                                                           << QByteArray("X-API-Token") << QByteArray("wrong")
                                                           << nodeBody;
        QTest::newRow("feedback without bearer") << QByteArray("POST") << "feedback/store" << QByteArray()
                                                 << QByteArray() << QByteArray("email=a%40b.example&subject=x&message=y");
    }

    void credentialsAreChecked()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, body);
        Headers headers;
        if (!header.isEmpty())
            headers.append(qMakePair(header, value));
        // The body's first character decides: a JSON object gets its content type here, while form
        // bodies are sent without one being set explicitly.
        if (body.startsWith('{'))
            headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        const Answer answer = send(method, path, headers, body);
        QCOMPARE(answer.status, 401);
        // The refusal has to be a JSON object with a message, not just a status; for an unparsed
        // body contains() would be false.
        QVERIFY(answer.body.contains("message"));
        // Nothing was created on the way.
        QVERIFY(!_panel.state().guestByEmail(QStringLiteral("g1@guest.example")));
        // Looks in the panel's state directly, because asking over HTTP would need the very
        // credentials under test.
        QVERIFY(!_panel.state().protocolAccount(QStringLiteral("vless"), QStringLiteral("198.51.100.1"),
                                                QStringLiteral("user_0badc0de_windows")));
    }

    void loginWithWrongAndRightPassword()
    {
        const Answer wrong = send("POST", QStringLiteral("login"), {{"Accept", "application/json"}},
                                  form({{QStringLiteral("email"), PanelState::demoEmail},
                                        {QStringLiteral("password"), QStringLiteral("not-the-password")}}));
        // The refusal is read from the body's own status member, and the missing access token
        // below confirms that no session was handed out.
        QCOMPARE(text(wrong.body["status"]), text(Json(false)));
        QVERIFY(wrong.body["message"].is_string());
        QVERIFY(!wrong.body.contains("access_token"));

        const Answer right = send("POST", QStringLiteral("login"), {{"Accept", "application/json"}},
                                  form({{QStringLiteral("email"), PanelState::demoEmail},
                                        {QStringLiteral("password"), PanelState::demoPassword},
                                        {QStringLiteral("device_id"), QStringLiteral("dev-1")},
                                        {QStringLiteral("device_fingerprint"), QStringLiteral("dev-1")},
                                        {QStringLiteral("platform"), QStringLiteral("windows")},
                                        {QStringLiteral("device_name"), QStringLiteral("host a+b")}}));
        QCOMPARE(text(right.body["status"]), text(Json(true)));
        const std::string accessToken = right.body["access_token"].get<std::string>();
        // Space and plus must both come back unchanged, which shows that form() and the panel's
        // decoding agree.
        QCOMPARE(_panel.state().accountByEmail(PanelState::demoEmail)->lastDevice.name, QStringLiteral("host a+b"));

        // The token from the login answer is used at once as bearer, proving that it belongs to
        // the account that logged in.
        const Answer user = send("GET", QStringLiteral("user"),
                                 {{"Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(accessToken)}});
        QCOMPARE(user.status, 200);
        QCOMPARE(text(user.body["user"]["email"]), text(Json(PanelState::demoEmail.toStdString())));
        QVERIFY(user.body["user"]["created_at"].is_string());
    }

    // Every protocol gets a node of its own. The test expects its first lookup to find nothing, so
    // no two rows may share protocol, node and client.
    void provisioningGetRegisterGet_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("node");
        QTest::newRow("vless") << "vless" << "198.51.100.1";
        QTest::newRow("vmess") << "vmess" << "198.51.100.2";
        QTest::newRow("wireguard") << "wireguard" << "203.0.113.1";
        QTest::newRow("openvpn") << "openvpn" << "203.0.113.2";
    }

    // Walks one client through its life on a node: unknown (404), registered (201), found (200).
    // After that OpenVPN is deleted and gone again, while the other protocols are registered a
    // second time and keep their data.
    void provisioningGetRegisterGet()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, node);
        Json request = {{"ip", node.toStdString()}, {"client_name", "user_1a2b3c4d_windows"}};
        // Only the OpenVPN request carries a password; the other three send address and client
        // name alone.
        if (protocol == QStringLiteral("openvpn"))
            request["password"] = "0f5c6b2e-3f5d-4a59-9a7d-2d1b5e0c9a11";
        const QByteArray body = QByteArray::fromStdString(request.dump());

        // A lookup must not create anything, otherwise the registration below would answer 200
        // instead of 201.
        QCOMPARE(send("POST", QStringLiteral("vpn/get-") + protocol, apiToken(), body).status, 404);
        const Answer registered = send("POST", QStringLiteral("vpn/register-") + protocol, apiToken(), body);
        QCOMPARE(registered.status, 201);
        const Answer fetched = send("POST", QStringLiteral("vpn/get-") + protocol, apiToken(), body);
        QCOMPARE(fetched.status, 200);
        if (protocol == QStringLiteral("openvpn")) {
            // For OpenVPN the data is one text that must mention the node's address. The other
            // protocols return JSON, which can be compared with the registration's answer.
            QVERIFY(fetched.body["data"].is_string());
            QVERIFY(fetched.body["data"].get<std::string>().find(node.toStdString()) != std::string::npos);
            // The node's management service removes the account again.
            const Answer deleted = send("DELETE", QStringLiteral("/api/openvpn/clients/user_1a2b3c4d_windows"),
                                        apiToken(), {}, 0, _panel.nodeServiceUrl());
            QCOMPARE(deleted.status, 200);
            // The same lookup that gave 200 a moment ago now gives 404, so the deletion reached
            // the account the panel looks up.
            QCOMPARE(send("POST", QStringLiteral("vpn/get-openvpn"), apiToken(), body).status, 404);
        } else {
            QCOMPARE(text(fetched.body["data"]), text(registered.body["data"]));
            // Registering again keeps the account.
            const Answer again = send("POST", QStringLiteral("vpn/register-") + protocol, apiToken(), body);
            // 200 instead of 201 tells an existing account from a new one, and the unchanged data
            // shows that no new credentials were issued.
            QCOMPARE(again.status, 200);
            QCOMPARE(text(again.body["data"]), text(registered.body["data"]));
        }
        // Another node knows nothing of this client.
        Json elsewhere = request;
        // Only the address changes, so a 404 proves that accounts are kept per node and not per
        // client name.
        elsewhere["ip"] = "198.51.100.40";
        QCOMPARE(send("POST", QStringLiteral("vpn/get-") + protocol, apiToken(),
                      QByteArray::fromStdString(elsewhere.dump()))
                     .status,
                 404);
    }

    void faultSequenceThenNormalAnswers()
    {
        // The fourth request gets a normal answer, which needs a valid bearer; the guest is
        // created first to have one.
        const QString token = createGuest(QStringLiteral("guest9@guest.example"));
        QVERIFY(!token.isEmpty());
        const QString path = QStringLiteral("servers?platform=windows&protocol=wg_openvpn");
        const Headers bearer = {{"Authorization", "Bearer " + token.toUtf8()}};
        // Scripted faults are used up one per request in their order: three times 429, then the
        // panel answers by itself again.
        _panel.faults().script("GET", QStringLiteral("servers"),
                               {Fault::answer(429), Fault::answer(429), Fault::answer(429)});
        for (int attempt = 1; attempt <= 3; ++attempt)
            QCOMPARE(send("GET", path, bearer).status, 429);
        const Answer normal = send("GET", path, bearer);
        QCOMPARE(normal.status, 200);
        QCOMPARE(text(normal.body["status"]), text(Json(true)));
        QCOMPARE(normal.body["servers"].size(), size_t(13));  // one demo country is not offered on Windows
        // Faulted requests are logged like normal ones, so 3 + 1 gives 4. The pattern is the path
        // without its query.
        QCOMPARE(_panel.requestsTo("GET", QStringLiteral("servers")).size(), 4);
    }

    void neverAnswerCloseAndDelay()
    {
        // Unlike script(), always() does not run out after a request; it stands until clear().
        _panel.faults().always("GET", QStringLiteral("notifications"), Fault::hang());
        // The 300 ms limit is what ends this request. Qt reports its own timeout as a cancelled
        // operation, and with no response the status stays 0.
        const Answer hung = send("GET", QStringLiteral("notifications"), {}, {}, 300);
        QCOMPARE(hung.error, QNetworkReply::OperationCanceledError);
        QCOMPARE(hung.status, 0);

        // The network access manager resends a request whose connection closed
        // without an answer, so the close has to stand for every attempt.
        _panel.faults().clear();
        // Drops the logged request from the hang, so that the count further down covers the closed
        // connections alone.
        _panel.clearRequests();
        _panel.faults().always("*", QStringLiteral("notifications"), Fault::close());
        const Answer closed = send("GET", QStringLiteral("notifications"));
        QCOMPARE(closed.error, QNetworkReply::RemoteHostClosedError);
        QCOMPARE(closed.status, 0);
        // More than one logged request shows that the resend took place; the exact number is left
        // to Qt.
        QVERIFY(_panel.requestsTo("GET", QStringLiteral("notifications")).size() > 1);

        _panel.faults().clear();
        // One scripted delay in place of a standing fault: the answer comes late but is otherwise
        // the normal one.
        _panel.faults().script("GET", QStringLiteral("notifications"), {Fault::delayed(200)});
        QElapsedTimer elapsed;
        elapsed.start();
        const Answer delayed = send("GET", QStringLiteral("notifications"));
        // Only a lower bound is checked, since a busy machine may add any amount of time.
        QVERIFY(elapsed.elapsed() >= 200);
        QCOMPARE(delayed.status, 200);
        QCOMPARE(delayed.body["notifications"].size(), size_t(2));
    }

    // Both stream a 200 JSON answer without a length: one byte per
    // interval, or one object of the given size; the panel logs how it ended.
    void dripAndOversizeStreamTheirBodies_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QByteArray>("body");
        // Seven bytes at one per interval, so the body takes several sends and can be seen
        // arriving in pieces.
        QTest::newRow("drip") << Fault::drip(2, "{\"a\":1}") << QByteArray("{\"a\":1}");
        // The frame around the padding takes 10 bytes, 8 before it and 2 after, so 300000 - 10
        // letters make a body of exactly 300000 bytes.
        QTest::newRow("oversize") << Fault::oversize(300000) << "{\"pad\":\"" + QByteArray(300000 - 10, 'x') + "\"}";
    }

    // Works on the reply directly instead of through send(), because it needs what send() hides:
    // how often data arrived, the raw headers and the unparsed bytes.
    void dripAndOversizeStreamTheirBodies()
    {
        QFETCH(Fault, fault);
        QFETCH(QByteArray, body);
        QStringList traffic;
        // The logger collects the panel's lines in the local list; the last of them is checked at
        // the end.
        _panel.setTrafficLogger([&traffic](const QString &line) { traffic.append(line); });
        _panel.faults().clear();
        _panel.faults().script("GET", QStringLiteral("notifications"), {fault});
        std::unique_ptr<QNetworkReply> reply(_network.get(QNetworkRequest(QUrl(_panel.baseUrl() + "notifications"))));
        int pieces = 0;
        // Each readyRead counts as one piece. The body is left unread in the reply, so the full
        // text is still there for the comparison.
        connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&pieces] { ++pieces; });
        // Processes events until the stream ends, with 20 seconds as the limit for a body that
        // never completes.
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 20000));
        _panel.setTrafficLogger({});
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // Without a length the client learns only from the end of the stream that the body is
        // complete.
        QVERIFY(!reply->hasRawHeader("Content-Length"));
        QCOMPARE(reply->readAll(), body);
        // Only the drip promises several pieces. How the large body is split depends on buffers,
        // so it is not checked.
        if (fault.kind == Fault::Kind::Drip)
            QVERIFY2(pieces > 1, "the body came in one piece");
        // The log line has to name the body's full size, 7 for the drip row and 300000 for the
        // other, and must be the last one written.
        QCOMPARE(traffic.last(), QStringLiteral("GET /api/notifications -> answer complete after %1 bytes").arg(body.size()));
    }
};

QTEST_GUILESS_MAIN(TestDevPanel)
#include "test_devpanel.moc"
