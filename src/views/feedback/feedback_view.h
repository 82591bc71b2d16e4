#pragma once
// What the feedback page shows and what its taps do. The message and the
// chosen topic live in the controller's buffers (they outlive the page); the
// rating and the chosen topic's mark start afresh each time the page opens.
#include "connection/vpn_provider.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace duvuzero {

class FeedbackView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList faces READ faces CONSTANT)
    Q_PROPERTY(QStringList faceIcons READ faceIcons CONSTANT)
    Q_PROPERTY(QString emojiFont READ emojiFont CONSTANT)
    Q_PROPERTY(QStringList topics READ topics CONSTANT)
    Q_PROPERTY(int maxMessageLength READ maxMessageLength CONSTANT)
    Q_PROPERTY(int rating READ rating NOTIFY changed)
    Q_PROPERTY(QString chosenTopic READ chosenTopic NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    static constexpr int messageLimit = 500;
    static constexpr int initialRating = 4;

    explicit FeedbackView(VpnProvider &vpn, QObject *parent = nullptr);
    // QML's instance: the frame's own object, installed on the engine that
    // asks (views/view_singletons.cpp).
    static FeedbackView *create(QQmlEngine *engine, QJSEngine *);

    static QStringList faces();
    // The faces as Material icons, for a system without a colour emoji font.
    static QStringList faceIcons();
    // An installed colour emoji font, or empty when there is none.
    QString emojiFont() const { return m_emojiFont; }
    static QStringList topics();
    static int maxMessageLength() { return messageLimit; }
    int rating() const { return m_rating; }
    QString chosenTopic() const { return m_chosenTopic; }
    QString message() const { return m_vpn.feedbackMessage; }
    // "{length}/500" of the message buffer.
    QString counter() const;
    bool busy() const { return m_vpn.isLoading; }

    // The page's first frame: rating and topic afresh, the subject buffer set
    // to the chosen topic; the message buffer keeps its text.
    Q_INVOKABLE void opened();
    Q_INVOKABLE void chooseRating(int index);
    // Chooses the topic, or unchooses it when it is the chosen one.
    Q_INVOKABLE void tapTopic(const QString &topic);
    // Takes the field's text into the message buffer and answers what the
    // field should hold: input past the limit is refused (a paste is cut).
    Q_INVOKABLE QString editMessage(const QString &previous, const QString &proposed);
    // Starts the submission for the page `view`; the button stays enabled.
    Q_INVOKABLE void send(QObject *view);
    Q_INVOKABLE void back();

signals:
    void changed();

private:
    VpnProvider &m_vpn;
    int m_rating = initialRating;
    QString m_chosenTopic = topics().constLast();
    QString m_emojiFont;
};

} // namespace duvuzero
