#pragma once
// The plans page of one destination (EsimPlansScreen): the store's plans
// sorted by price, the duration and data filters, the plan in the detail
// sheet and its checkout in the external browser. The page creates one view;
// a list that arrives after the page closed is dropped.
#include "core/clock.h"
#include "core/lifetime.h"
#include "esim/esim_plans.h"
#include "views/esim/esim_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace duvuzero {

class EsimPlansView : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString code READ code CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QUrl flagSource READ flagSource CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool noPlans READ noPlans NOTIFY changed)
    Q_PROPERTY(QString durationFilter READ durationFilter NOTIFY changed)
    Q_PROPERTY(QString dataFilter READ dataFilter NOTIFY changed)
    Q_PROPERTY(QStringList durationLabels READ durationLabels CONSTANT)
    Q_PROPERTY(QStringList dataLabels READ dataLabels CONSTANT)
    Q_PROPERTY(duvuzero::EsimListModel *plans READ plans CONSTANT)
    Q_PROPERTY(QUrl headerImage READ headerImage NOTIFY changed)
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetChanged)
    Q_PROPERTY(QUrl sheetImage READ sheetImage NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetValidity READ sheetValidity NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetData READ sheetData NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetTitle READ sheetTitle NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetPrice READ sheetPrice NOTIFY sheetChanged)
    Q_PROPERTY(QString checkoutMessage READ checkoutMessage NOTIFY checkoutMessageChanged)

public:
    static constexpr Millis checkoutMessageFor{4000};

    // The destination of the next page created without arguments.
    explicit EsimPlansView(QObject *parent = nullptr);
    EsimPlansView(QString code, QString name, QObject *parent = nullptr);
    ~EsimPlansView() override;

    // Pushes the plans page of a destination.
    static void open(const QString &code, const QString &name);

    // Starts loading the store's plans (once).
    void start();

    QString code() const { return m_code; }
    QString name() const { return m_name; }
    QUrl flagSource() const;
    bool loading() const { return m_loading; }
    // Loaded, and no plan passes the filters: "No plans match your filters."
    bool noPlans() const { return !m_loading && m_shown.count() == 0; }
    QString durationFilter() const { return m_durationFilter; }
    QString dataFilter() const { return m_dataFilter; }
    QStringList durationLabels() const;
    QStringList dataLabels() const;
    EsimListModel *plans() { return &m_shown; }
    const EsimEntries &allPlans() const { return m_all; }
    // The first plan's usable picture; empty: the accent gradient.
    QUrl headerImage() const { return headerImageUrl(m_all); }

    bool sheetOpen() const { return m_sheetPlan.has_value(); }
    QUrl sheetImage() const;
    QString sheetValidity() const;
    QString sheetData() const;
    QString sheetTitle() const;
    QString sheetPrice() const;
    QString checkoutMessage() const { return m_checkoutMessage; }

    // Taps.
    Q_INVOKABLE void chooseDuration(const QString &label);
    Q_INVOKABLE void chooseData(const QString &label);
    Q_INVOKABLE void openPlan(int row);
    Q_INVOKABLE void closePlan();
    // "Purchase eSIM" in the sheet: the checkout of the plan shown there.
    Q_INVOKABLE void purchase(QObject *page);
    Q_INVOKABLE void back();

    // Opens the store's checkout page of a plan in the external browser;
    // "Could not open checkout page." for 4 s when it cannot be opened.
    void _launchCheckout(const QString &offerId, QObject *page);

    // The arriving plans: sorted by price, both filters back to "All".
    void setPlans(EsimEntries plans);

    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void changed();
    void sheetChanged();
    void checkoutMessageChanged();

private:
    // The store's plans into the page; logged and dropped when the page
    // closed before they arrived.
    QCoro::Task<> load();
    void applyFilters();
    void showCheckoutMessage();

    QString m_code;
    QString m_name;
    EsimListModel m_shown;
    EsimEntries m_all;
    QString m_durationFilter = QStringLiteral("All");
    QString m_dataFilter = QStringLiteral("All");
    bool m_loading = true;
    bool m_started = false;
    std::optional<Json> m_sheetPlan;
    QString m_checkoutMessage;
    std::unique_ptr<Timer> m_checkoutMessageTimer;
    Lifetime m_lifetime; // last: marks the view gone before its members go
};

// What a plan card shows, by role name: "figure" ("∞" or the data amount),
// "amountLabel", "validity", "price", "unlimited", "premium" (accent border),
// "ribbon" ("PREMIUM", "UNLIMITED" or empty).
QVariant describePlan(const Json &plan, const QByteArray &role);
// The validity as a count of days: "1 Day", "7 Days".
QString planDaysText(const Json &plan);

} // namespace duvuzero
