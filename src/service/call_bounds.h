#pragma once
// What the service holds for the calls it has not answered yet, and the
// bounds that keep one user from taking it all. A call waiting for its
// answer keeps its whole message (libdbus stops reading the bus once the
// messages handed out exceed about 63 MB), so calls are counted, and the
// bytes their messages and texts take, per user (by uid: one user may
// hold hundreds of bus connections) and in all. A call over a bound is
// refused at once, while its message can still be freed.
//
// A call's uid is known only once the bus has told it for its bus name
// (caller_uids.h); until then a call counts for its name: a few per name,
// small calls in a pool one user's names cannot fill (the bus lets a user
// have at most 256 connections), larger ones against a share of bytes.
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace duvuzero {

// What a call carrying `characters` characters of text holds while it
// waits: its message in libdbus (up to three bytes a character in UTF-8)
// and Qt's copy of the text (two bytes a character), beside a little for
// the rest.
constexpr qint64 heldBytes(qsizetype characters)
{
    return 1024 + 5 * qint64(characters);
}

class CallBounds {
public:
    struct Limits {
        int callsPerUser = 16;
        qint64 bytesPerUser = 12 << 20;
        // While the bus has not told who the caller is.
        int callsPerUnknownName = 4;
        qint64 smallCallBytes = 4 << 10;
        int smallUnknownCalls = 2048;
        qint64 unknownBytes = 16 << 20;
        int callsInAll = 4096;
        qint64 bytesInAll = 48 << 20;
    };

    // One call's place, given back when the ticket goes.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket &&other) noexcept;
        Ticket &operator=(Ticket &&other) noexcept;
        Ticket(const Ticket &) = delete;
        Ticket &operator=(const Ticket &) = delete;
        ~Ticket();

        bool holdsPlace() const { return static_cast<bool>(m_books.lock()); }
        std::optional<uint> uid() const { return m_uid; }

    private:
        friend class CallBounds;
        struct Books;
        void giveBack();

        std::weak_ptr<Books> m_books;
        QString m_name;
        std::optional<uint> m_uid;
        qint64 m_bytes = 0;
    };

    explicit CallBounds(Limits limits);
    CallBounds();
    ~CallBounds();
    CallBounds(const CallBounds &) = delete;
    CallBounds &operator=(const CallBounds &) = delete;

    // A place for a call of the bus name `name`, whose uid is `uid` when it
    // is known, holding `bytes`; none when that is over a bound, and
    // `refusal` says which.
    std::optional<Ticket> enter(const QString &name, std::optional<uint> uid, qint64 bytes, QString *refusal);
    // The call of `ticket`, taken in before its uid was known, is `uid`'s:
    // it counts for that user from now on. False, and the place given up,
    // when that is over the user's bound.
    bool attribute(Ticket &ticket, uint uid, QString *refusal);

    // What is held now, for the service's tests.
    int callsOf(uint uid) const;
    int callsInAll() const;
    qint64 bytesInAll() const;

private:
    std::shared_ptr<Ticket::Books> m_books;
};

} // namespace duvuzero
