/*
 * Checks how JSON replies become user, guest and notification records, and how the ISO-8601
 * date-times inside them are read and written. The first slots test IsoDateTime alone: parse gives
 * a time point plus a flag that tells UTC from local, and toIso8601 turns both back into text.
 * Later slots feed JSON to the fromJson functions, look at the fields and, for users and
 * notifications, compare the toJson output with an exact text. Refused input shows as an empty
 * optional for a date and as a RecordError for a record. The local-time cases depend on the zone
 * set in initTestCase, which Qt Test runs first.
 */
#include "panel/guest_user_model.h"
#include "panel/iso_date_time.h"
#include "panel/notifications_model.h"
#include "panel/record_fields.h"
#include "panel/user_model.h"

#include <QTest>

#include <ctime>

using namespace duvuzero;
using namespace std::chrono;

// Lets std::string serve as a column type, since addColumn and QFETCH handle values by meta type.
// The macro specialises a template in the global namespace, so it has to stay outside the
// anonymous namespace and ahead of the first column that uses it.
Q_DECLARE_METATYPE(std::string)

namespace {

Json parsed(const char *text)
{
    return Json::parse(text);
}

// The text must carry a Z or an offset: isUtc is not looked at here, so a text without a zone
// would silently be read as Berlin time. A literal that does not parse makes value() throw, which
// fails the calling test.
IsoDateTime::Time utcPoint(const char *text)
{
    return IsoDateTime::parse(QString::fromUtf8(text)).value().time;
}

// Every member UserModel reads is present, plus is_admin, which must be ignored on reading and
// must not come back from toJson.
const char *fullUser = R"({
    "id": 12, "app_account_token": "aat-1", "name": "Alex Smith", "slug": "alex-smith",
    "email": "alex@example.com", "email_verified_at": "2024-05-02T08:30:00.000000Z",
    "created_at": "2024-05-01T10:00:00.000000Z", "reseller_id": 5, "is_admin": false})";

} // namespace

// Qt Test finds its tests through the private slots. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row, so a renamed test needs its _data slot
// renamed with it.
class TestUserRecords : public QObject {
    Q_OBJECT

private slots:
    // The expected local values assume one hour ahead of UTC in winter and two in summer. Fixing
    // the zone here keeps them independent of the machine's own setting.
    void initTestCase()
    {
        // Local values below are read in a zone with summer time.
        qputenv("TZ", "Europe/Berlin");
        // The C library may hold on to zone rules it has already loaded, so it is told to read TZ
        // again.
        tzset();
    }

    // The second column is the canonical output: UTC with a Z, three fraction digits when the
    // microseconds are a multiple of 1000, six otherwise. So .5 becomes .500, while .123456 stays
    // as it is.
    void utcTextsParseAndWriteBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");

        QTest::newRow("zero fraction") << "2024-05-01T10:00:00.000000Z" << "2024-05-01T10:00:00.000Z";
        QTest::newRow("microseconds") << "2024-05-01T10:00:00.123456Z" << "2024-05-01T10:00:00.123456Z";
        QTest::newRow("one micro") << "2024-05-01T10:00:00.000001Z" << "2024-05-01T10:00:00.000001Z";
        // The seventh digit is cut off, not rounded. Rounding .9999999 would carry into the next
        // second and give 10:00:01.
        QTest::newRow("digits beyond micros dropped") << "2024-05-01T10:00:00.9999999Z"
                                                      << "2024-05-01T10:00:00.999999Z";
        QTest::newRow("short fraction") << "2024-05-01T10:00:00.5Z" << "2024-05-01T10:00:00.500Z";
        QTest::newRow("comma and small z") << "2024-05-01T10:00:00,25z" << "2024-05-01T10:00:00.250Z";
        QTest::newRow("no seconds, blank") << "2024-05-01 10:00Z" << "2024-05-01T10:00:00.000Z";
        QTest::newRow("small t") << "2024-05-01t10:00:07Z" << "2024-05-01T10:00:07.000Z";
        // An offset is subtracted to reach UTC: 12:30 minus 2:30 is 10:00. In the next row the
        // offset is negative, so 01:00 becomes 04:00.
        QTest::newRow("offset with colon") << "2024-05-01T12:30:00+02:30" << "2024-05-01T10:00:00.000Z";
        QTest::newRow("offset without colon") << "2024-05-01T01:00:00-0300" << "2024-05-01T04:00:00.000Z";
        // The subtraction can change the date: 00:30 minus one hour is 23:30 on the last day of
        // April. The next row moves forward from 2023 into 2024 in the same way.
        QTest::newRow("offset hours only") << "2024-05-01T00:30:00+01" << "2024-04-30T23:30:00.000Z";
        QTest::newRow("offset crosses the year") << "2023-12-31T22:00:00-02:00" << "2024-01-01T00:00:00.000Z";
        QTest::newRow("basic form") << "20240501T100000Z" << "2024-05-01T10:00:00.000Z";
        QTest::newRow("leap day") << "2024-02-29T23:59:59.999Z" << "2024-02-29T23:59:59.999Z";
        // This instant is -1 microsecond from the epoch. Splitting it into day and time has to
        // round down, because rounding toward zero would put it on 1970-01-01.
        QTest::newRow("before the epoch") << "1969-12-31T23:59:59.999999Z" << "1969-12-31T23:59:59.999999Z";
        // Nanoseconds since the epoch would overflow outside 1677..2262.
        QTest::newRow("year 1000") << "1000-01-01T00:00Z" << "1000-01-01T00:00:00.000Z";
        QTest::newRow("year 2263") << "2263-01-01T00:00Z" << "2263-01-01T00:00:00.000Z";
        // The accepted range runs from the start of year 0000 to the last microsecond of year
        // 9999, and both ends belong to it.
        QTest::newRow("first instant") << "0000-01-01T00:00:00Z" << "0000-01-01T00:00:00.000Z";
        QTest::newRow("last instant") << "9999-12-31T23:59:59.999999Z" << "9999-12-31T23:59:59.999999Z";
        // Here and in the next row the offset moves the time toward the edge without crossing it:
        // 01:00 minus one hour is exactly the first instant, and 23:00 plus 59 minutes is still in
        // 9999.
        QTest::newRow("offset into year 0000") << "0000-01-01T01:00:00+01:00" << "0000-01-01T00:00:00.000Z";
        QTest::newRow("offset into year 9999") << "9999-12-31T23:00:00-00:59" << "9999-12-31T23:59:00.000Z";
        // Year 0000 is divisible by 400, so the Gregorian rule makes it a leap year and February
        // 29 exists.
        QTest::newRow("leap day of year 0000") << "0000-02-29T12:00:00.000001Z" << "0000-02-29T12:00:00.000001Z";
    }

    void utcTextsParseAndWriteBack()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        const std::optional<IsoDateTime> value = IsoDateTime::parse(text);
        // QVERIFY leaves the slot when it fails, so the lines below do not dereference an empty
        // optional.
        QVERIFY(value);
        QVERIFY(value->isUtc);
        QCOMPARE(value->toIso8601(), written);
        // Reading the canonical text again must give an equal value, which shows that shortening
        // the fraction and turning an offset into Z lose nothing.
        QCOMPARE(IsoDateTime::parse(written), value);
    }

    // A round trip cannot reveal an error that parse and toIso8601 share, so this test compares
    // with a time point built by chrono alone. The second text means the same instant, as 15:30
    // minus 5:30 is 10:00.
    void utcValueIsThePointInTime()
    {
        const IsoDateTime value = IsoDateTime::parse(u"2024-05-01T10:00:00.123456Z").value();
        const IsoDateTime::Time expected = sys_days{2024y / May / 1} + 10h + 123456us;
        QCOMPARE(value.time, expected);
        const IsoDateTime offset = IsoDateTime::parse(u"2024-05-01T15:30:00.123456+05:30").value();
        QCOMPARE(offset.time, value.time);
    }

    // Each row must give an empty optional. Near misses of accepted forms matter most here:
    // seconds may be left out but minutes may not, and an offset needs two hour digits.
    void malformedTextsAreRejected_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "not a date";
        QTest::newRow("month 13") << "2024-13-01T00:00:00Z";
        // 2023 is not a leap year, so the day has to be checked against the month and the year
        // together, not just against 31.
        QTest::newRow("february 29 of a common year") << "2023-02-29T00:00:00Z";
        QTest::newRow("april 31") << "2024-04-31";
        QTest::newRow("hour 24") << "2024-05-01T24:00:00Z";
        QTest::newRow("minute 60") << "2024-05-01T10:60Z";
        // Seconds end at 59, so a leap second written as 60 is refused and not moved into the next
        // minute.
        QTest::newRow("second 60") << "2024-05-01T10:00:60Z";
        QTest::newRow("hour only") << "2024-05-01T10";
        QTest::newRow("dot without digits") << "2024-05-01T10:00:00.Z";
        QTest::newRow("trailing text") << "2024-05-01T10:00:00Zjunk";
        QTest::newRow("unknown separator") << "2024-05-01X10:00";
        QTest::newRow("one-digit offset") << "2024-05-01T10:00+2";
        QTest::newRow("offset of 24 hours") << "2024-05-01T10:00:00+24:00";
        QTest::newRow("one-digit month and day") << "2024-5-1";
        QTest::newRow("leading blank") << " 2024-05-01";
        QTest::newRow("separator without time") << "2024-05-01T";
        // The written fields are valid by themselves, but taking one minute off midnight leaves
        // year 0000. The range therefore has to be checked after the offset is applied; the next
        // row does the same at the upper end.
        QTest::newRow("offset before year 0000") << "0000-01-01T00:00:00+00:01";
        QTest::newRow("offset past year 9999") << "9999-12-31T23:59:59.999999-00:01";
        QTest::newRow("five-digit year") << "10000-01-01T00:00:00Z";
        QTest::newRow("signed year") << "+2024-05-01T00:00:00Z";
        // The same year is accepted with a Z, but local time in year 0000 is refused. Local texts
        // are accepted from year 0001, as the table of local times shows.
        QTest::newRow("local time in year 0000") << "0000-06-01T12:00:00";
    }

    void malformedTextsAreRejected()
    {
        QFETCH(QString, text);
        QVERIFY(!IsoDateTime::parse(text));
    }

    // sameInstant gives the UTC text for the same point in time, and written gives the expected
    // output. That output has no Z, so reading it again yields a local value once more.
    void textsWithoutZoneAreLocal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sameInstant");
        QTest::addColumn<QString>("written");
        // In May Berlin is two hours ahead, so 10:00 is 08:00 UTC. In the January row it is one
        // hour ahead, which gives 09:00.
        QTest::newRow("summer") << "2024-05-01T10:00:00" << "2024-05-01T08:00:00Z" << "2024-05-01T10:00:00.000";
        QTest::newRow("winter") << "2024-01-15 10:00:00.000250" << "2024-01-15T09:00:00.000250Z"
                                << "2024-01-15T10:00:00.000250";
        // A date alone means local midnight, which is 22:00 UTC on the day before.
        QTest::newRow("date only") << "2024-05-01" << "2024-04-30T22:00:00Z" << "2024-05-01T00:00:00.000";
        // Before time zones the zone's offset is the local mean time of Berlin.
        QTest::newRow("year 1000") << "1000-01-01" << "0999-12-31T23:06:32Z" << "1000-01-01T00:00:00.000";
        QTest::newRow("year 9999") << "9999-12-31T23:30:00.5" << "9999-12-31T22:30:00.5Z" << "9999-12-31T23:30:00.500";
        // The local mean time offset is 53 minutes 28 seconds, so midnight becomes 23:06:32 on the
        // previous day. That UTC instant lies in year 0000 and is still within range.
        QTest::newRow("year 0001") << "0001-01-01T00:00:00" << "0000-12-31T23:06:32Z" << "0001-01-01T00:00:00.000";
    }

    void textsWithoutZoneAreLocal()
    {
        QFETCH(QString, text);
        QFETCH(QString, sameInstant);
        QFETCH(QString, written);
        const IsoDateTime value = IsoDateTime::parse(text).value();
        QVERIFY(!value.isUtc);
        QCOMPARE(value.time, IsoDateTime::parse(sameInstant).value().time);
        QCOMPARE(value.toIso8601(), written);
    }

    // 1234567 ns is 1234.567 microseconds, and both factories drop the last 567 ns. The point is
    // the same for both; only the text differs, 10:00 in UTC and 12:00 in Berlin.
    void pointsAreKeptToWholeMicroseconds()
    {
        const auto time = sys_days{2024y / May / 1} + 10h + 1234567ns;
        QCOMPARE(IsoDateTime::utc(time).toIso8601(), QStringLiteral("2024-05-01T10:00:00.001234Z"));
        QCOMPARE(IsoDateTime::local(time).toIso8601(), QStringLiteral("2024-05-01T12:00:00.001234"));
    }

    void fullUserReadsEveryField()
    {
        const UserModel user = UserModel::fromJson(parsed(fullUser));
        QCOMPARE(user.id, 12);
        QCOMPARE(user.appAccountToken, QStringLiteral("aat-1"));
        QCOMPARE(user.name, QStringLiteral("Alex Smith"));
        QCOMPARE(user.slug, QStringLiteral("alex-smith"));
        QCOMPARE(user.email, QStringLiteral("alex@example.com"));
        QVERIFY(user.emailVerifiedAt && user.emailVerifiedAt->isUtc);
        QCOMPARE(user.emailVerifiedAt->time, utcPoint("2024-05-02T08:30:00Z"));
        QVERIFY(user.createdAt.isUtc);
        QCOMPARE(user.createdAt.time, utcPoint("2024-05-01T10:00:00Z"));
        QCOMPARE(user.resellerId, std::optional<qint64>(5));
        // Comparing the dumped text also fixes the names and the order of the members. The written
        // dates have three fraction digits where the input had six zeros.
        QCOMPARE(QString::fromStdString(user.toJson().dump()),
                 QStringLiteral(R"({"id":12,"app_account_token":"aat-1","name":"Alex Smith","slug":"alex-smith",)"
                                R"("email":"alex@example.com","email_verified_at":"2024-05-02T08:30:00.000Z",)"
                                R"("created_at":"2024-05-01T10:00:00.000Z","reseller_id":5})"));
    }

    // Only created_at is needed here. A null id counts as a missing one and becomes 0, missing
    // texts become empty strings, and the two optional members are written as null. The date has
    // no zone, so it is written back without a Z.
    void minimalUserGetsDefaults()
    {
        const UserModel user = UserModel::fromJson(parsed(R"({"created_at": "2024-05-01T10:00:00", "id": null})"));
        QCOMPARE(user.id, 0);
        QVERIFY(user.name.isEmpty() && user.slug.isEmpty() && user.email.isEmpty());
        QVERIFY(user.appAccountToken.isEmpty());
        QVERIFY(!user.createdAt.isUtc);
        QCOMPARE(QString::fromStdString(user.toJson().dump()),
                 QStringLiteral(R"({"id":0,"app_account_token":"","name":"","slug":"","email":"",)"
                                R"("email_verified_at":null,"created_at":"2024-05-01T10:00:00.000","reseller_id":null})"));
    }

    // These two members can turn out empty without failing the whole user. A date text that cannot
    // be read counts as not verified, and a reseller_id that is not an integer fitting qint64
    // counts as absent.
    void lenientUserMembers_data()
    {
        QTest::addColumn<std::string>("member");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<bool>("hasReseller");
        QTest::newRow("verified null") << std::string(R"("email_verified_at": null)") << false << false;
        QTest::newRow("verified not a date") << std::string(R"("email_verified_at": "soon")") << false << false;
        QTest::newRow("verified date only") << std::string(R"("email_verified_at": "2024-05-02")") << true << false;
        QTest::newRow("reseller integer") << std::string(R"("reseller_id": 5)") << false << true;
        QTest::newRow("reseller text") << std::string(R"("reseller_id": "5")") << false << false;
        QTest::newRow("reseller fraction") << std::string(R"("reseller_id": 5.5)") << false << false;
        QTest::newRow("reseller flag") << std::string(R"("reseller_id": true)") << false << false;
        // This is 2^64 - 1, an integer in JSON but too large for qint64. It has to end as no
        // reseller and not wrap round to -1.
        QTest::newRow("reseller beyond 64 bits") << std::string(R"("reseller_id": 18446744073709551615)") << false
                                                 << false;
    }

    void lenientUserMembers()
    {
        QFETCH(std::string, member);
        QFETCH(bool, verified);
        QFETCH(bool, hasReseller);
        // The tested member is spliced in after a valid created_at, so a failure cannot come from
        // the one member that is required.
        const UserModel user
            = UserModel::fromJson(Json::parse(R"({"created_at": "2024-05-01T10:00:00Z", )" + member + "}"));
        QCOMPARE(user.emailVerifiedAt.has_value(), verified);
        QCOMPARE(user.resellerId.has_value(), hasReseller);
        if (hasReseller)
            QCOMPARE(*user.resellerId, 5);
        // An absent value must be written as an explicit null; the member itself stays in the
        // output.
        const Json written = user.toJson();
        QCOMPARE(written["email_verified_at"].is_null(), !verified);
        QCOMPARE(written["reseller_id"].is_null(), !hasReseller);
    }

    // Each body holds a single mistake, so the expected message does not depend on the order in
    // which members are read. A wrong type for the record itself has no path in front of its
    // message.
    void badUserFailsWithThePath_data()
    {
        QTest::addColumn<std::string>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("no created_at") << std::string(R"({"id": 1})") << "created_at: required value is missing";
        QTest::newRow("created_at null") << std::string(R"({"created_at": null})")
                                         << "created_at: required value is missing";
        QTest::newRow("created_at not a date") << std::string(R"({"created_at": "yesterday"})")
                                               << "created_at: not an ISO-8601 date-time";
        QTest::newRow("created_at number") << std::string(R"({"created_at": 1714557600})")
                                           << "created_at: expected string, got integer";
        // Leniency ends at the type: an unreadable text in this member gives no date, but a number
        // there fails the record.
        QTest::newRow("verified number") << std::string(R"({"created_at": "2024-05-01", "email_verified_at": 1})")
                                         << "email_verified_at: expected string, got integer";
        QTest::newRow("id text") << std::string(R"({"created_at": "2024-05-01", "id": "7"})")
                                 << "id: expected integer, got string";
        QTest::newRow("slug number") << std::string(R"({"created_at": "2024-05-01", "slug": 3})")
                                     << "slug: expected string, got integer";
        QTest::newRow("not an object") << std::string(R"(["created_at"])") << "expected object, got array";
    }

    void badUserFailsWithThePath()
    {
        QFETCH(std::string, body);
        QFETCH(QString, error);
        try {
            UserModel::fromJson(Json::parse(body));
            // Reached only if no exception came. QFAIL records the failure and returns without
            // throwing, so the handler below does not catch it.
            QFAIL("the user record parsed");
        } catch (const RecordError &failure) {
            QCOMPARE(QString::fromUtf8(failure.what()), error);
        }
    }

    // Rows that parse must use id 7 and the same email and leave name absent or null, because the
    // test body compares with those fixed values.
    void guestUser_data()
    {
        QTest::addColumn<std::string>("body");
        QTest::addColumn<bool>("parses");
        QTest::newRow("id and email") << std::string(R"({"id": 7, "email": "guest1@example.com"})") << true;
        QTest::newRow("all flags") << std::string(R"({"id": 7, "email": "guest1@example.com", "name": null,)"
                                                  R"( "app_account_token": "t", "is_guest": true, "is_temporary": false})")
                                   << true;
        // The flags are type-checked when present, so a text or a number in place of a boolean
        // fails the guest.
        QTest::newRow("is_guest text") << std::string(R"({"id": 7, "email": "guest1@example.com", "is_guest": "yes"})")
                                       << false;
        QTest::newRow("is_temporary number") << std::string(R"({"id": 7, "is_temporary": 1})") << false;
        QTest::newRow("token number") << std::string(R"({"id": 7, "app_account_token": 5})") << false;
        QTest::newRow("id fraction") << std::string(R"({"id": 7.5})") << false;
        QTest::newRow("email list") << std::string(R"({"email": ["a"]})") << false;
    }

    void guestUser()
    {
        QFETCH(std::string, body);
        QFETCH(bool, parses);
        if (!parses) {
            // A refused body leaves no guest to inspect, so the row ends here.
            QVERIFY_THROWS_EXCEPTION(RecordError, GuestUser::fromJson(Json::parse(body)));
            return;
        }
        const GuestUser guest = GuestUser::fromJson(Json::parse(body));
        QCOMPARE(guest.id, std::optional<qint64>(7));
        QVERIFY(!guest.name);
        QCOMPARE(guest.email, std::optional<QString>(QStringLiteral("guest1@example.com")));
    }

    // Unlike UserModel, a guest has no required member and keeps missing ones as empty optionals:
    // an absent id stays apart from id 0.
    void emptyGuestHasNothing()
    {
        const GuestUser guest = GuestUser::fromJson(Json::object());
        QVERIFY(!guest.id && !guest.name && !guest.email);
    }

    // The unknown member extra is skipped and not written back. The second entry lacks title and
    // message, which become empty strings, and its date is stored as UTC: 11:00 minus one hour is
    // 10:00.
    void notificationsReadAndWriteBack()
    {
        const NotificationResponseModel response = NotificationResponseModel::fromJson(parsed(R"({
            "status": true, "extra": 1, "notifications": [
                {"id": 3, "title": "Maintenance", "message": "Tonight", "created_at": "2024-05-01T10:00:00.000000Z"},
                {"id": 4, "created_at": "2024-05-02T11:00:00.250+01:00"}]})"));
        QVERIFY(response.status);
        // The size is checked first because a mismatch ends the slot before the list is indexed.
        QCOMPARE(response.notifications.size(), size_t(2));
        QCOMPARE(response.notifications[0].id, 3);
        QCOMPARE(response.notifications[0].title, QStringLiteral("Maintenance"));
        QCOMPARE(response.notifications[1].title, QString());
        QCOMPARE(response.notifications[1].message, QString());
        QCOMPARE(QString::fromStdString(response.toJson().dump()),
                 QStringLiteral(R"({"status":true,"notifications":[)"
                                R"({"id":3,"title":"Maintenance","message":"Tonight","created_at":"2024-05-01T10:00:00.000Z"},)"
                                R"({"id":4,"title":"","message":"","created_at":"2024-05-02T10:00:00.250Z"}]})"));
    }

    // A missing status reads as false. The list may be empty but not missing, as the table of bad
    // responses shows.
    void emptyNotificationListIsFine()
    {
        const NotificationResponseModel response = NotificationResponseModel::fromJson(parsed(R"({"notifications": []})"));
        QVERIFY(!response.status);
        QVERIFY(response.notifications.empty());
    }

    // One bad entry refuses the whole response; it is not skipped. The path names the entry by its
    // zero-based index.
    void badNotificationsFailTheWholeResponse_data()
    {
        QTest::addColumn<std::string>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("no list") << std::string(R"({"status": true})") << "notifications: required value is missing";
        QTest::newRow("list null") << std::string(R"({"notifications": null})")
                                   << "notifications: required value is missing";
        QTest::newRow("list is an object") << std::string(R"({"notifications": {}})")
                                           << "notifications: expected array, got object";
        QTest::newRow("entry not an object") << std::string(R"({"notifications": ["hello"]})")
                                             << "notifications[0]: expected object, got string";
        // The first entry is valid, so the index 1 in the message proves that the path follows the
        // loop. Unlike a user's id, a notification's id has no default.
        QTest::newRow("entry without id")
            << std::string(R"({"notifications": [{"id": 1, "created_at": "2024-05-01"}, {"created_at": "2024-05-01"}]})")
            << "notifications[1].id: required value is missing";
        QTest::newRow("entry without created_at") << std::string(R"({"notifications": [{"id": 1}]})")
                                                  << "notifications[0].created_at: required value is missing";
        QTest::newRow("entry with a bad date") << std::string(R"({"notifications": [{"id": 1, "created_at": "x"}]})")
                                               << "notifications[0].created_at: not an ISO-8601 date-time";
        QTest::newRow("status text") << std::string(R"({"status": "ok", "notifications": []})")
                                     << "status: expected boolean, got string";
    }

    void badNotificationsFailTheWholeResponse()
    {
        QFETCH(std::string, body);
        QFETCH(QString, error);
        try {
            // Returning a list with just the good entries would also be wrong, and it would end in
            // the QFAIL below.
            NotificationResponseModel::fromJson(Json::parse(body));
            QFAIL("the notifications response parsed");
        } catch (const RecordError &failure) {
            QCOMPARE(QString::fromUtf8(failure.what()), error);
        }
    }
};

// No widgets are needed, so the generated main creates just a QCoreApplication. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestUserRecords)
#include "test_user_records.moc"
