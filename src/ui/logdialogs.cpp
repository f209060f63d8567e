/*
 * Two log windows, one for RPC requests and one for status messages, built alike from the helpers
 * below. On each show, a dialog refills its view from a snapshot of its owner's log through a
 * TextFeeder. It then connects once to the owner's append signal, so later lines arrive one at a
 * time, and after each one the dropped-lines notice is redrawn from a fresh snapshot. Clear
 * empties both the owner's log and the view. Each use of the owner is preceded by a null check.
 */
#include "logdialogs.h"

#include "dialogsizing.h"
#include "mainwindow.h"
#include "textfeeder.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// Both log windows share these bounds and differ only in their settings key.
void attachLogSizing(QDialog* dialog, const QString& settingsKey)
{
    DialogSizing::Options options;
    options.settingsKey = settingsKey;
    options.minimumSize = QSize(640, 400);
    options.preferredSize = QSize(1200, 760);
    options.maxScreenWidthFraction = 0.9;
    options.maxScreenHeightFraction = 0.7;
    DialogSizing::attach(dialog, options);
}

// The notice of dropped lines over the read-only view over the Clear button; returns the view.
// A plain-text view: logs of a busy node run to hundreds of thousands of lines, which a rich-text
// view would lay out whole just to show the last one.
QPlainTextEdit* buildLogLayout(
    QDialog* dialog, const QString& placeholder, QLabel** droppedNotice, QPushButton** clearButton)
{
    auto* layout = new QVBoxLayout(dialog);
    *droppedNotice = new QLabel(dialog);
    (*droppedNotice)->setObjectName(QStringLiteral("droppedNotice"));
    (*droppedNotice)->setTextFormat(Qt::PlainText);
    (*droppedNotice)->setWordWrap(true);
    (*droppedNotice)->hide();
    layout->addWidget(*droppedNotice);
    auto* view = new QPlainTextEdit(dialog);
    view->setReadOnly(true);
    // A 14-point font; the Monospace style hint lets Qt choose a fixed-width family if none is
    // named "Monospace".
    QFont font(QStringLiteral("Monospace"), 14);
    font.setStyleHint(QFont::Monospace);
    view->setFont(font);
    view->setPlaceholderText(placeholder);
    layout->addWidget(view);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    *clearButton = new QPushButton(QStringLiteral("Clear"), dialog);
    buttonRow->addWidget(*clearButton);
    layout->addLayout(buttonRow);
    return view;
}

// The view keeps as many lines as the log: the oldest go as new ones arrive.
void showDropped(QLabel* notice, const LogLines& log)
{
    // Hidden while nothing has been dropped. With the RPC limit of 200000 and 5 lines dropped, it
    // reads "…newest 200000 lines (5 dropped)."
    notice->setVisible(log.dropped() > 0);
    if (log.dropped() > 0)
        notice->setText(
            QStringLiteral("Older lines were dropped: the log keeps its newest %1 lines (%2 dropped).")
                .arg(log.limit())
                .arg(log.dropped()));
}

// The feeder of a log view: once the last line is in, the view shows the end.
TextFeeder* attachFeeder(QDialog* dialog, QPlainTextEdit* view)
{
    auto* feeder = new TextFeeder(view->document(), TextFeeder::LongLines::Keep, dialog);
    // The view is the connection's context, so the lambda stops being called once the view is
    // destroyed.
    QObject::connect(feeder, &TextFeeder::finished, view, [dialog, view] {
        view->moveCursor(QTextCursor::End);
        DialogSizing::requestRefit(dialog);
    });
    return feeder;
}

// The view is filled from a copy of the log as it is now; lines logged meanwhile are appended.
void showWholeLog(TextFeeder* feeder, QPlainTextEdit* view, QLabel* droppedNotice, const LogLines& log)
{
    showDropped(droppedNotice, log);
    // Any feed still running is stopped before the view is cleared, so old lines cannot land after
    // the new fill starts.
    feeder->stop();
    view->clear();
    view->setMaximumBlockCount(int(log.limit()));
    // The feeder asks for lines by index, from 0 to size − 1, and each is converted from UTF-8
    // only when it is fed.
    feeder->start(log.size(), [log](qsizetype index) { return log.at(index); });
}

void appendLine(TextFeeder* feeder, const QString& line)
{
    if (!line.isEmpty())
        feeder->append(line);
}

void clearView(TextFeeder* feeder, QPlainTextEdit* view, QLabel* droppedNotice)
{
    // Stopping first keeps a feed in progress from refilling the view after it is cleared.
    feeder->stop();
    view->clear();
    droppedNotice->hide();
}

} // namespace

RpcLogDialog::RpcLogDialog(MainWindow* owner, QWidget* parent)
    : QDialog(parent)
    , owner(owner)
{
    setWindowTitle(QStringLiteral("Kubo RPC Log"));
    attachLogSizing(this, QStringLiteral("Dialogs/RpcLogDialog"));
    view = buildLogLayout(this, QStringLiteral("No RPC commands issued yet."), &droppedNotice, &clearButton);
    feeder = attachFeeder(this, view);
    connect(clearButton, &QPushButton::clicked, this, &RpcLogDialog::onClearClicked);
}

void RpcLogDialog::refreshLog()
{
    // With no owner there is no log to show, and the view stays as it is.
    if (!owner)
        return;
    showWholeLog(feeder, view, droppedNotice, owner->rpcLogSnapshot());
}

void RpcLogDialog::showEvent(QShowEvent* event)
{
    // Every show refills from a fresh snapshot, which also drops lines appended earlier while the
    // dialog was hidden.
    refreshLog();
    if (owner)
        connect(owner, &MainWindow::rpcLogAppended, this, &RpcLogDialog::appendLogLine, Qt::UniqueConnection);
    QDialog::showEvent(event);
}

void RpcLogDialog::appendLogLine(const QString& line)
{
    appendLine(feeder, line);
    if (owner)
        showDropped(droppedNotice, owner->rpcLogSnapshot());
}

void RpcLogDialog::onClearClicked()
{
    if (owner)
        owner->clearRpcLog();
    clearView(feeder, view, droppedNotice);
}

StatusLogDialog::StatusLogDialog(MainWindow* owner, QWidget* parent)
    : QDialog(parent)
    , owner(owner)
{
    setWindowTitle(QStringLiteral("Status Log"));
    attachLogSizing(this, QStringLiteral("Dialogs/StatusLogDialog"));
    view = buildLogLayout(this, QStringLiteral("No status messages yet."), &droppedNotice, &clearButton);
    feeder = attachFeeder(this, view);
    connect(clearButton, &QPushButton::clicked, this, &StatusLogDialog::onClearClicked);
}

void StatusLogDialog::refreshLog()
{
    if (!owner)
        return;
    // Works like the RPC log dialog, but on the status log and its own signal.
    showWholeLog(feeder, view, droppedNotice, owner->statusLogSnapshot());
}

void StatusLogDialog::showEvent(QShowEvent* event)
{
    refreshLog();
    if (owner)
        connect(owner, &MainWindow::statusLogAppended, this, &StatusLogDialog::appendLogLine,
            Qt::UniqueConnection);
    QDialog::showEvent(event);
}

void StatusLogDialog::appendLogLine(const QString& line)
{
    appendLine(feeder, line);
    if (owner)
        showDropped(droppedNotice, owner->statusLogSnapshot());
}

void StatusLogDialog::onClearClicked()
{
    if (owner)
        owner->clearStatusLog();
    clearView(feeder, view, droppedNotice);
}
