#pragma once
// Store entries (destinations or plans) as QML sees them: one row per entry,
// each role a value the page's rules derive from the entry. The entries are
// replaced as a whole, never edited.
#include "esim/esim_destinations.h"

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace duvuzero {

class EsimListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the eSIM views")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // The value of the role at `role` (an index into the role names) for one entry.
    using Describe = std::function<QVariant(const Json &entry, int role)>;

    EsimListModel(QByteArrayList roles, Describe describe, QObject *parent = nullptr);

    void setEntries(EsimEntries entries);
    const EsimEntries &entries() const { return m_entries; }
    int count() const { return static_cast<int>(m_entries.size()); }
    // The entry of a row; null for a row out of range.
    const Json *entry(int row) const;

    // One role of one row by name (tests and plain bindings).
    Q_INVOKABLE QVariant value(int row, const QString &role) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QByteArrayList m_roles;
    Describe m_describe;
    EsimEntries m_entries;
};

} // namespace duvuzero
