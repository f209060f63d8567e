#include "windowsteps.h"

#include "benchsupport.h"
#include "gcdialog.h"
#include "ipfsclient.h"
#include "nodeprocess.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// One collection in the repository window against a node started with `nodeArguments`, from the
// click to the window being done with it (its report shown, or its failure): time, longest stall,
// peak memory, the status line and the report's line count. `report` gets the report's text.
QJsonObject runGcInWindow(const QStringList& nodeArguments, QString* report)
{
    const NodeProcess node(nodeArguments);
    IpfsClient client;
    client.setEndpoint(QStringLiteral("127.0.0.1"), node.port());
    GcDialog dialog(&client);
    dialog.resize(860, 560);
    dialog.show();
    auto* status = dialog.findChild<QLabel*>(QStringLiteral("statusLabel"));
    auto* runGc = dialog.findChild<QPushButton*>(QStringLiteral("runGcButton"));
    auto* output = dialog.findChild<QTextEdit*>(QStringLiteral("outputEdit"));
    if (!status || !runGc || !output)
        qFatal("the repository window lacks its status line, GC button or report");
    // Opening the window asks for the repository statistics; the collection is asked for after.
    waitUntil([&] { return runGc->isEnabled() && !status->text().contains(QLatin1String("...")); }, 10000);

    StallMeter stall;
    QElapsedTimer timer;
    stall.start();
    timer.start();
    runGc->click();
    // The button comes back once the report is all in, or with the failure.
    if (!waitUntil([&] { return runGc->isEnabled(); }, 900000))
        qFatal("the collection did not end: %s", qPrintable(status->text()));
    // Layout and the first paint of the report.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const double ms = elapsedMs(timer);
    const double stallMs = stall.stop();

    QJsonObject figures;
    figures.insert(QStringLiteral("ms"), ms);
    figures.insert(QStringLiteral("stallMs"), stallMs);
    // Before the report's text is copied out below.
    figures.insert(QStringLiteral("peakMiB"), procStatusMiB("VmHWM"));
    figures.insert(QStringLiteral("status"), status->text());
    figures.insert(QStringLiteral("reportLines"), output->document()->blockCount());
    *report = output->toPlainText();
    return figures;
}

} // namespace

QJsonObject measureGcReport(int cids)
{
    QString report;
    QJsonObject figures = runGcInWindow({ QStringLiteral("--gc-cids"), QString::number(cids) }, &report);
    figures.insert(QStringLiteral("cids"), cids);
    figures.insert(
        QStringLiteral("reportComplete"), report.contains(QStringLiteral("Collected entries: %1").arg(cids)));
    return figures;
}

QJsonObject measureEndlessGc(int mib)
{
    QString report;
    QJsonObject figures
        = runGcInWindow({ QStringLiteral("--gc-endless-mib"), QString::number(mib) }, &report);
    figures.insert(QStringLiteral("mib"), mib);
    return figures;
}
