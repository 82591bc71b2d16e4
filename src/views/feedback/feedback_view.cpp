/*
 * Backs the feedback form: a rating picked from five faces, an optional topic and a message of
 * limited length. Subject and message are written straight into the shared VpnProvider, whose
 * addFeedback runs on send, while the rating and the highlighted topic are held here. Calling
 * opened sets the starting rating and topic but leaves a message already in the provider as it is.
 */
#include "views/feedback/feedback_view.h"

#include "core/async.h"
#include "core/screen_stack.h"

#include <QFontDatabase>

namespace duvuzero {

FeedbackView::FeedbackView(VpnProvider &vpn, QObject *parent) : QObject(parent), m_vpn(vpn)
{
    connect(&vpn, &VpnProvider::changed, this, &FeedbackView::changed);
    // The first family with "emoji" in its name, in any case, is taken; without a match
    // m_emojiFont keeps its initial value.
    for (const QString &family : QFontDatabase::families()) {
        if (family.contains(QLatin1String("Emoji"), Qt::CaseInsensitive)) {
            m_emojiFont = family;
            break;
        }
    }
}

QStringList FeedbackView::faces()
{
    return {QStringLiteral("😡"), QStringLiteral("😟"), QStringLiteral("😐"), QStringLiteral("🙂"),
            QStringLiteral("😍")};
}

QStringList FeedbackView::faceIcons()
{
    // Same order as faces(), from worst to best, because the rating is an index into these lists.
    return {QStringLiteral("sentiment_very_dissatisfied"), QStringLiteral("sentiment_dissatisfied"),
            QStringLiteral("sentiment_neutral"), QStringLiteral("sentiment_satisfied"),
            QStringLiteral("sentiment_very_satisfied")};
}

QStringList FeedbackView::topics()
{
    return {QStringLiteral("App Design"), QStringLiteral("Speed"), QStringLiteral("Connection"),
            QStringLiteral("Bugs"), QStringLiteral("Other")};
}

QString FeedbackView::counter() const
{
    // size() counts UTF-16 units, as the limit does, so one emoji such as 😡 adds 2.
    return QStringLiteral("%1/%2").arg(m_vpn.feedbackMessage.size()).arg(messageLimit);
}

void FeedbackView::opened()
{
    m_rating = initialRating;
    m_chosenTopic = topics().constLast();
    m_vpn.feedbackSubject = m_chosenTopic;
    emit changed();
}

void FeedbackView::chooseRating(int index)
{
    if (index < 0 || index >= faces().size() || index == m_rating)
        return;
    m_rating = index;
    emit changed();
}

void FeedbackView::tapTopic(const QString &topic)
{
    if (!topics().contains(topic))
        return;
    // A tap on the chosen topic clears it: tapping "Speed" twice leaves an empty subject.
    m_chosenTopic = m_chosenTopic == topic ? QString() : topic;
    m_vpn.feedbackSubject = m_chosenTopic;
    emit changed();
}

QString FeedbackView::editMessage(const QString &previous, const QString &proposed)
{
    QString accepted = proposed;
    if (proposed.size() > messageLimit) {
        // A message already full keeps its old text, so typing in its middle does not push out the
        // end.
        if (previous.size() >= messageLimit) {
            accepted = previous.left(messageLimit);
        } else {
            // Cut a paste at the limit, never between the halves of a surrogate pair.
            int end = messageLimit;
            // With a limit of 10 and a pair in units 10 and 11, the cut falls after unit 9.
            if (proposed.at(end - 1).isHighSurrogate())
                --end;
            accepted = proposed.left(end);
        }
    }
    // Compared with the stored message, so an edit that was refused or changed nothing emits no
    // signal.
    if (accepted != m_vpn.feedbackMessage) {
        m_vpn.feedbackMessage = accepted;
        emit changed();
    }
    return accepted;
}

void FeedbackView::send(QObject *view)
{
    detach(m_vpn.addFeedback(ViewRef(view)), QStringLiteral("addFeedback"));
}

void FeedbackView::back()
{
    appNavigatorKey().pop();
}

} // namespace duvuzero
