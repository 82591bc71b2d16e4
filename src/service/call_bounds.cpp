// The books of the calls the service holds, per user, per unknown name and
// in all.
#include "service/call_bounds.h"

namespace duvuzero {

struct CallBounds::Ticket::Books {
    struct Usage {
        int calls = 0;
        qint64 bytes = 0;
    };

    CallBounds::Limits limits;
    QHash<uint, Usage> users;
    QHash<QString, int> unknownNames;
    int smallUnknown = 0;
    qint64 unknownBytes = 0;
    Usage all;

    bool small(qint64 bytes) const { return bytes <= limits.smallCallBytes; }

    void addUnknown(const QString &name, qint64 bytes, int sign)
    {
        int &calls = unknownNames[name];
        calls += sign;
        if (calls <= 0)
            unknownNames.remove(name);
        if (small(bytes))
            smallUnknown += sign;
        else
            unknownBytes += sign * bytes;
    }

    void addUser(uint uid, qint64 bytes, int sign)
    {
        Usage &usage = users[uid];
        usage.calls += sign;
        usage.bytes += sign * bytes;
        if (usage.calls <= 0)
            users.remove(uid);
    }

    // Why a call of `uid` holding `bytes` is refused, or empty.
    QString userRefusal(uint uid, qint64 bytes) const
    {
        const Usage usage = users.value(uid);
        if (usage.calls >= limits.callsPerUser || usage.bytes + bytes > limits.bytesPerUser) {
            return QStringLiteral("too many calls of this user wait for an answer (at most %1 at once, %2 MiB in all); "
                                  "try again once they are answered")
                .arg(limits.callsPerUser)
                .arg(limits.bytesPerUser >> 20);
        }
        return {};
    }
};

CallBounds::Ticket::Ticket(Ticket &&other) noexcept
    : m_books(std::move(other.m_books))
    , m_name(std::move(other.m_name))
    , m_uid(other.m_uid)
    , m_bytes(other.m_bytes)
{
    other.m_books.reset();
}

CallBounds::Ticket &CallBounds::Ticket::operator=(Ticket &&other) noexcept
{
    if (this != &other) {
        giveBack();
        m_books = std::move(other.m_books);
        m_name = std::move(other.m_name);
        m_uid = other.m_uid;
        m_bytes = other.m_bytes;
        other.m_books.reset();
    }
    return *this;
}

CallBounds::Ticket::~Ticket()
{
    giveBack();
}

void CallBounds::Ticket::giveBack()
{
    // The books may have gone with the service before a late call ends.
    const std::shared_ptr<Books> books = m_books.lock();
    m_books.reset();
    if (!books)
        return;
    if (m_uid)
        books->addUser(*m_uid, m_bytes, -1);
    else
        books->addUnknown(m_name, m_bytes, -1);
    books->all.calls -= 1;
    books->all.bytes -= m_bytes;
}

CallBounds::CallBounds(Limits limits)
    : m_books(std::make_shared<Ticket::Books>())
{
    m_books->limits = limits;
}

CallBounds::CallBounds()
    : CallBounds(Limits{})
{
}

CallBounds::~CallBounds() = default;

std::optional<CallBounds::Ticket> CallBounds::enter(const QString &name, std::optional<uint> uid, qint64 bytes,
                                                    QString *refusal)
{
    Ticket::Books &books = *m_books;
    const Limits &limits = books.limits;
    if (books.all.calls >= limits.callsInAll || books.all.bytes + bytes > limits.bytesInAll) {
        *refusal = QStringLiteral("the service has too many calls waiting for an answer; try again shortly");
        return std::nullopt;
    }
    if (uid) {
        if (QString why = books.userRefusal(*uid, bytes); !why.isEmpty()) {
            *refusal = std::move(why);
            return std::nullopt;
        }
        books.addUser(*uid, bytes, 1);
    } else {
        const bool overName = books.unknownNames.value(name) >= limits.callsPerUnknownName;
        const bool overPool = books.small(bytes) ? books.smallUnknown >= limits.smallUnknownCalls
                                                 : books.unknownBytes + bytes > limits.unknownBytes;
        if (overName || overPool) {
            *refusal = QStringLiteral("too many calls wait while the bus tells who made them (at most %1 of one "
                                      "connection); try again once they are answered")
                           .arg(limits.callsPerUnknownName);
            return std::nullopt;
        }
        books.addUnknown(name, bytes, 1);
    }
    books.all.calls += 1;
    books.all.bytes += bytes;
    Ticket ticket;
    ticket.m_books = m_books;
    ticket.m_name = name;
    ticket.m_uid = uid;
    ticket.m_bytes = bytes;
    return ticket;
}

bool CallBounds::attribute(Ticket &ticket, uint uid, QString *refusal)
{
    if (ticket.m_books.lock() != m_books) {
        *refusal = QStringLiteral("the call holds no place");
        return false;
    }
    if (ticket.m_uid)
        return true;
    Ticket::Books &books = *m_books;
    books.addUnknown(ticket.m_name, ticket.m_bytes, -1);
    if (QString why = books.userRefusal(uid, ticket.m_bytes); !why.isEmpty()) {
        books.all.calls -= 1;
        books.all.bytes -= ticket.m_bytes;
        ticket.m_books.reset();
        *refusal = std::move(why);
        return false;
    }
    books.addUser(uid, ticket.m_bytes, 1);
    ticket.m_uid = uid;
    return true;
}

int CallBounds::callsOf(uint uid) const
{
    return m_books->users.value(uid).calls;
}

int CallBounds::callsInAll() const
{
    return m_books->all.calls;
}

qint64 CallBounds::bytesInAll() const
{
    return m_books->all.bytes;
}

} // namespace duvuzero
