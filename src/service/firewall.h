#pragma once
// The kill switch's table in the kernel: put in, replaced or removed by
// running nft with the whole input on its standard input (`nft -f -`), one
// transaction each. Only the table "inet duvuzero" is ever touched.
#include <QByteArray>
#include <QString>

#include <optional>

namespace duvuzero {

class Firewall {
public:
    // `nft`: the path of nft, which must pass untrustedProgramReason().
    explicit Firewall(QString nft) : m_nft(std::move(nft)) {}

    // Why nft cannot be run, or empty.
    QString unusableReason() const;
    // Empty when `ruleset` (killSwitchRuleset()) is in; otherwise why not.
    QString install(const QString &ruleset) const;
    // Empty when no table of ours is left; otherwise why it is.
    QString remove() const;
    // Whether our table is in the kernel (false also when nft cannot tell).
    bool tableExists() const;
    // Our table as `nft list table` shows it; none when it is not in (or
    // nft cannot tell).
    std::optional<QByteArray> listing() const;

private:
    QString run(const QStringList &arguments, const QByteArray &input, int *exitCode,
                QByteArray *output = nullptr) const;

    QString m_nft;
};

} // namespace duvuzero
