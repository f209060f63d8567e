/*
 * Puts node text on screen as plain text. clipLongLines cuts over-long lines, and both
 * plainToolTip and showPlainMessage run it before handing the text to Qt. The two style functions
 * give the status-line colours.
 */
#include "displaytext.h"

#include <QPointer>
#include <QStringView>
#include <QTextDocument>

QString clipLongLines(const QString& text, int maxLineChars)
{
    if (text.size() <= maxLineChars)
        return text;
    const QStringView all(text);
    QString clipped;
    // Reserves at most 1 << 20 characters up front, since a huge input may clip to far less.
    clipped.reserve(qMin<qsizetype>(text.size(), 1 << 20));
    qsizetype start = 0;
    while (true) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        // With maxLineChars 4096, a 10000-character line keeps its first 4096 characters plus "…",
        // 4097 in all.
        if (end - start > maxLineChars) {
            clipped += all.mid(start, maxLineChars);
            clipped += QChar(0x2026);
        } else {
            clipped += all.mid(start, end - start);
        }
        // A text ending in "\n" gets one more pass over an empty last line, so the trailing
        // newline is kept.
        if (end == text.size())
            return clipped;
        clipped += QLatin1Char('\n');
        start = end + 1;
    }
}

QString hintTextStyle()
{
    return QStringLiteral("color: #ababab;");
}

QString errorTextStyle()
{
    return QStringLiteral("color: #ff8a80;");
}

QString plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return QString();
    QString shown = text;
    qsizetype lineBreaks = 0;
    for (qsizetype at = 0; at < shown.size(); ++at) {
        // At the 40th newline the text is cut there and a line of just "…" is added, so 40 lines
        // of text show at most.
        if (shown.at(at) == QLatin1Char('\n') && ++lineBreaks == kMaxToolTipLines) {
            shown.truncate(at);
            shown += QStringLiteral("\n\u2026");
            break;
        }
    }
    return Qt::convertFromPlainText(clipLongLines(shown), Qt::WhiteSpaceNormal);
}

QMessageBox::StandardButton showPlainMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
    const QString& text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // On the heap: should the parent go while the box is open, the box goes with it.
    const QPointer<QMessageBox> box = new QMessageBox(icon, title, QString(), buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(clipLongLines(text));
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    const int answer = box->exec();
    // exec runs a nested event loop. If the parent went meanwhile, the QPointer reads null and the
    // box is already gone, so it must not be deleted again.
    if (!box)
        return QMessageBox::NoButton;
    delete box.data();
    return QMessageBox::StandardButton(answer);
}
