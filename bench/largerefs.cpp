/*
 * Times how long the indirect pins window takes to show the refs of one pin with a very large
 * number of blocks, while the main window's table is counting the refs of that same pin. A bench
 * node is started with the large-refs option, the settings are pointed at it, and the main window
 * is shown. The first refs request for the root starts a timer and a stall meter, and the dialog
 * is opened on the next turn of the event loop. The wait ends once the dialog's count label has
 * left its loading text and either the table holds a count or the label reports a failure. The
 * figures record the time, the longest stall, both counts, the dialog's rows and the peak memory.
 */
#include "windowsteps.h"

#include "benchsupport.h"
#include "indirectpinsdialog.h"
#include "ipfsclient.h"
#include "mainwindow.h"
#include "nodeprocess.h"
#include "pinmodel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTableView>
#include <QTimer>

namespace {

// The refs count the table shows for a pin: -1 while it is not known.
qint64 tableRefsCount(PinModel* model, const QString& cid)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        // The first row whose pin has this cid decides the result; a cid not in the model gives
        // -1, the same as an unknown count.
        if (model->pinAt(row)->cid != cid)
            continue;
        // The SortRole value of the refs column is read. An invalid QVariant is how the model
        // shows that the count has not come in yet.
        const QVariant count = model->index(row, PinModel::RefsColumn).data(PinModel::SortRole);
        return count.isValid() ? count.toLongLong() : -1;
    }
    return -1;
}

} // namespace

QJsonObject measureLargeRefs(qint64 blocks)
{
    // A negative blocks, which main passes as -1, makes the node's refs answer endless until the
    // node drops the connection after a fixed number of bytes.
    const NodeProcess node({ QStringLiteral("--pins"), QStringLiteral("500"), QStringLiteral("--large-refs"),
        QString::number(blocks) });
    // The node picks the first recursive pin of its fixture as this root; an empty value means it
    // found none.
    const QString root = node.banner().value(QLatin1String("largeRefsRoot")).toString();
    if (root.isEmpty())
        qFatal("the bench node names no pin with a large refs answer");
    pointSettingsAtBenchNode(node.port());

    MainWindow window;
    window.resize(1400, 900);
    window.show();
    auto* client = window.findChild<IpfsClient*>();
    auto* model = window.findChild<PinModel*>();
    if (!client || !model)
        qFatal("the main window has no client or pin model");

    // The user opens the pin's indirect pins while the table's count of them is under way.
    StallMeter stall;
    QElapsedTimer timer;
    QPointer<IndirectPinsDialog> dialog;
    QLabel* countLabel = nullptr;
    const QString refsRequest = QStringLiteral("/refs?arg=") + root;
    QObject::connect(client, &IpfsClient::rpcRequestIssued, &window, [&](const QString& line) {
        // Only the first request for the root starts the measurement, because timer.isValid()
        // stays true after it. Later refs requests, such as the dialog's own, are ignored.
        if (timer.isValid() || !line.contains(refsRequest))
            return;
        stall.start();
        timer.start();
        // The dialog is created on a zero-length timer, so it opens from the event loop after the
        // signal handler has returned, not inside the client's emission.
        QTimer::singleShot(0, &window, [&] {
            dialog = new IndirectPinsDialog(root, client, &window);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->show();
            countLabel = dialog->findChild<QLabel*>(QStringLiteral("countLabel"));
        });
    });
    const auto answered = [&] {
        // countLabel stays null until the queued lambda has run, so the wait cannot end before the
        // dialog exists.
        return countLabel && countLabel->text() != QStringLiteral("Loading…")
            && (tableRefsCount(model, root) >= 0 || countLabel->text().startsWith(QLatin1String("Failed")));
    };
    // 600000 ms is a ten-minute limit; qFatal ends this child process.
    if (!waitUntil(answered, 600000))
        qFatal("the indirect pins window did not answer");
    const double ms = elapsedMs(timer);
    // The window's rows are laid out and painted.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const double stallMs = stall.stop();

    QJsonObject figures;
    figures.insert(QStringLiteral("blocks"), double(blocks));
    figures.insert(QStringLiteral("ms"), ms);
    figures.insert(QStringLiteral("stallMs"), stallMs);
    figures.insert(QStringLiteral("tableRefs"), double(tableRefsCount(model, root)));
    figures.insert(QStringLiteral("windowCount"), countLabel->text());
    const QAbstractItemModel* rows = dialog->findChild<QTableView*>()->model();
    figures.insert(QStringLiteral("windowRows"), rows->rowCount());
    // With zero rows, index(-1, 0) is invalid and this gives an empty string.
    figures.insert(QStringLiteral("windowLastRow"), rows->index(rows->rowCount() - 1, 0).data().toString());
    // VmHWM is the peak resident set size the kernel reports for this process.
    figures.insert(QStringLiteral("peakMiB"), procStatusMiB("VmHWM"));
    return figures;
}
