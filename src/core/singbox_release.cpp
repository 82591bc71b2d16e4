#include "core/singbox_release.h"

#include <QStringList>

namespace duvuzero {

namespace {

constexpr qsizetype maxDigits = 4;

// A run of one to four ASCII digits.
std::optional<int> number(QStringView part)
{
    if (part.isEmpty() || part.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (const QChar c : part) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

std::optional<SingBoxRelease> SingBoxRelease::parse(const QString &text)
{
    qsizetype end = text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'-' || text.at(i) == u'+') {
            end = i;
            break;
        }
    }
    // A suffix needs something after its sign.
    if (end < text.size() && end + 1 == text.size())
        return std::nullopt;
    const QList<QStringView> parts = QStringView(text).left(end).split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    const std::optional<int> major = number(parts.at(0));
    const std::optional<int> minor = number(parts.at(1));
    const std::optional<int> patch = number(parts.at(2));
    if (!major || !minor || !patch)
        return std::nullopt;
    return SingBoxRelease{*major, *minor, *patch, text.mid(end)};
}

QString SingBoxRelease::toString() const
{
    return QStringLiteral("%1.%2.%3%4").arg(major).arg(minor).arg(patch).arg(suffix);
}

bool SingBoxRelease::atLeast(int wantMajor, int wantMinor) const
{
    return major != wantMajor ? major > wantMajor : minor >= wantMinor;
}

} // namespace duvuzero
