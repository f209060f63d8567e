/*
 * Drives the main window's add-to-IPFS flow end to end against a FakeKuboNode, which answers
 * whatever RPC routes each test sets. Before each test, init clears the settings, starts a new
 * fake node routed for the window's startup loads, and builds a shown MainWindow pointed at that
 * node; cleanup destroys the window before the node. Modal dialogs are answered through
 * ModalDialogDriver. runAdd queues a handler for the add dialog, and that handler queues the
 * result-box handler before fillAddDialog presses OK. The helpers build the node's replies and
 * record what boxes and save dialogs showed; tests then check the status log, banner, progress
 * dialog and the requests the node received.
 */
#include <QtTest>

#include "addtoipfsdialog.h"
#include "appsettings.h"
#include "cidtext.h"
#include "fakekubonode.h"
#include "fakepinstore.h"
#include "fakeremotepins.h"
#include "ipfsclient.h"
#include "mainwindow.h"
#include "modaldialogdriver.h"
#include "settingschange.h"
#include "testsettings.h"
#include "widgetlookup.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>

#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// The fake node's CID for an uploaded name: stable, distinct per name.
// The CIDv1 the add dialog's upload gets for a name.
QString fakeCid(const QString& name)
{
    // Version 1 is fixed here, so fakeCid(u"a.txt"_s) and fakeCid(kRootName) are the same CIDv1
    // values used by the upload replies, the pin store and the remote service fakes. Tests can
    // therefore compare clipboard text, exported files and pin requests against them directly.
    return FakePinStore::nodeCid(name, 1);
}

// A node whose pins are what the add made: CIDv1, as the add dialog asks for them. Listings
// find it empty; a lookup of named CIDs lists them up to the first one that is no such pin.
FakeKuboNode::Response pinsTheAddMade(const FakeKuboNode::Request& request)
{
    // Each "arg" value is one CID being looked up; a request with none is a plain listing of every
    // pin.
    const QStringList cids = request.queryValues(u"arg"_s);
    // A listing with no args gets an empty body, which the window reads as a node holding no pins.
    if (cids.isEmpty())
        return FakeKuboNode::json("");
    QList<QByteArray> lines;
    for (const QString& cid : cids) {
        // decodeCid decides the version, and any CID that is not v1 counts as not pinned. If it is
        // the first CID asked, the whole call is a node error. If some were already listed, those
        // lines are streamed and then the stream fails with the same message, so the caller sees a
        // partial list followed by an error.
        if (decodeCid(cid).version != 1) {
            const QByteArray error = "path '" + cid.toUtf8() + "' is not pinned";
            return lines.isEmpty() ? FakeKuboNode::kuboError(QString::fromUtf8(error))
                                   : FakeKuboNode::streamFailure(lines, error);
        }
        // One JSON object per line for each CID, always reported as a recursive pin.
        lines.append("{\"Cid\":\"" + cid.toUtf8() + "\",\"Type\":\"recursive\"}\n");
    }
    return FakeKuboNode::streamed(lines);
}

// "/pin/rm" that removes what it is asked for, and says so as the node does.
FakeKuboNode::Response removesWhatItIsAsked(const FakeKuboNode::Request& request)
{
    const QStringList cids = request.queryValues(u"arg"_s);
    // Echoes every arg back in one Pins array. For args X and Y the body is {"Pins":["X","Y"]}, so
    // each CID the window asked to remove reads as removed.
    return FakeKuboNode::json(u"{\"Pins\":[\"%1\"]}\n"_s.arg(cids.join(u"\",\""_s)).toUtf8());
}

// The add reply reports the wrapping directory with an empty Name, but its Hash is
// fakeCid(kRootName), so this name stands for the root in CID lists and the pin store.
const QString kRootName = u"(wrapper)"_s;

QString filenameOf(const FakeKuboNode::MultipartPart& part)
{
    // The name is the text from just after filename=" up to the last quote in the
    // Content-Disposition header, so filename="album/new.txt" gives album/new.txt with its folder
    // prefix. A part without a filename gives an empty string.
    const QByteArray disposition = part.header("Content-Disposition");
    const int start = disposition.indexOf("filename=\"");
    if (start < 0)
        return {};
    const int from = start + int(qstrlen("filename=\""));
    return QString::fromUtf8(disposition.mid(from, disposition.lastIndexOf('"') - from));
}

QByteArray addLine(const QString& name, const QString& hash)
{
    // Builds one compact, newline-terminated JSON line in the shape the add reply streams, with
    // Size always "7".
    QJsonObject object { { u"Name"_s, name }, { u"Hash"_s, hash }, { u"Size"_s, u"7"_s } };
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// What a node reports for an upload: one entry per part, in the order sent, then the wrapper.
QList<QByteArray> addLinesFor(const FakeKuboNode::Request& request)
{
    // One line per multipart part, in the order the parts were sent, each with the CID fakeCid
    // makes from the part's filename.
    QList<QByteArray> lines;
    for (const FakeKuboNode::MultipartPart& part : request.parts) {
        const QString name = filenameOf(part);
        lines.append(addLine(name, fakeCid(name)));
    }
    // The root line, with an empty Name, is appended only when wrap-with-directory is "true". Two
    // wrapped files therefore give three lines: a.txt, b.txt, then the root.
    if (request.queryValue(u"wrap-with-directory"_s) == u"true")
        lines.append(addLine(QString(), fakeCid(kRootName)));
    return lines;
}

// "/add" as a node that keeps its pins in `store` answers it: with "pin" it pins what Kubo pins,
// the wrapping folder or else each entry at the top level of the add, and nothing inside a folder.
FakeKuboNode::Handler addPinningInto(FakePinStore* store)
{
    return [store](const FakeKuboNode::Request& request) {
        // Every part and the wrapper get a node in the store whether or not anything is pinned, so
        // later lookups and unpins by CID find a block.
        for (const FakeKuboNode::MultipartPart& part : request.parts)
            store->addNode(filenameOf(part), 1);
        store->addNode(kRootName, 1);
        // Pins only when pin=true. A wrapped add pins just the root. An unwrapped add pins each
        // part whose filename has no '/', that is the top-level entries only. So album/new.txt is
        // never pinned by the add, while b.txt gets a CIDv1 pin beside any older pin.
        if (request.queryValue(u"pin"_s) == u"true") {
            if (request.queryValue(u"wrap-with-directory"_s) == u"true") {
                store->pinAsAdd(fakeCid(kRootName));
            } else {
                for (const FakeKuboNode::MultipartPart& part : request.parts) {
                    const QString name = filenameOf(part);
                    if (!name.contains(u'/'))
                        store->pinAsAdd(fakeCid(name));
                }
            }
        }
        // The reply uses addLinesFor, so the CIDs reported for the upload are exactly the ones
        // pinned above.
        return FakeKuboNode::streamed(addLinesFor(request));
    };
}

// What a node answers when the pinning service does not accept connections.
QString unreachableService(const QString& method, const QString& url)
{
    // Fills the method and URL into a fixed connection-refused message; failedRemotePinSaysWhy
    // compares the window's reported reason against it in full.
    return u"empty response from remote pinning service: %1 \"%2\": "
           "dial tcp 127.0.0.1:9: connect: connection refused"_s.arg(method, url);
}

// The settings fillAddDialog applies. By default the add is wrapped, the destination is local, and
// no service, label, local unpin or hash-only option is chosen.
struct AddChoice {
    QStringList paths;
    bool wrap = true;
    // Matched against each non-editable combo box's item data, not its visible text.
    QString destination = u"local"_s;
    QString service;
    QString label;
    bool unpinLocal = false;
    bool onlyHash = false;
    std::function<void()> beforeAccept; // runs just before OK is pressed
};

// Fills the add dialog as a user would: picks the paths in its browser, sets the options, OK.
void fillAddDialog(AddToIpfsDialog* dialog, const AddChoice& choice)
{
    // Each path is turned into an index of the browser's QFileSystemModel and its row is selected.
    // A path with no valid index fails the test, with the path as the message, before anything is
    // added.
    auto* view = dialog->findChild<QTreeView*>(u"browserView"_s);
    auto* model = qobject_cast<QFileSystemModel*>(view->model());
    for (const QString& path : choice.paths) {
        const QModelIndex index = model->index(path);
        QVERIFY2(index.isValid(), qPrintable(path));
        view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Pressing "Add selected" moves the browser selection into the dialog's list; the options are
    // set only after that.
    childWithText<QPushButton>(dialog, u"Add selected"_s)->click();
    childWithText<QCheckBox>(dialog, u"Wrap with directory"_s)->setChecked(choice.wrap);
    // The destination is set on every non-editable combo box that has an item with that data;
    // combo boxes without such an item are left as they were.
    for (QComboBox* combo : dialog->findChildren<QComboBox*>()) {
        const int destination = combo->findData(choice.destination);
        if (!combo->isEditable() && destination >= 0)
            combo->setCurrentIndex(destination);
    }
    // Any editable combo box is treated as the service field. Its text is set even when the choice
    // names no service, in which case it becomes empty.
    for (QComboBox* combo : dialog->findChildren<QComboBox*>()) {
        if (combo->isEditable())
            combo->setEditText(choice.service);
    }
    // The label field is found by its placeholder text. If the placeholder changes, the label is
    // left unset and the test does not fail here.
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
        if (edit->placeholderText() == u"e.g. invoice-2026-03-17")
            edit->setText(choice.label);
    }
    childWithText<QCheckBox>(dialog, u"Unpin local after remote pin is confirmed"_s)
        ->setChecked(choice.unpinLocal);
    childWithText<QCheckBox>(dialog, u"Only hash (do not store blocks)"_s)->setChecked(choice.onlyHash);
    // Runs after every field is set, so it can change files on disk after the selection was taken
    // but before OK is pressed.
    if (choice.beforeAccept)
        choice.beforeAccept();
    // OK ends the dialog's modal loop, and the add then runs from the window.
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

// Answers the next message box; the add progress dialog, window-modal as well, is let pass.
void answerBox(std::function<void(QMessageBox*)> action, QWidget* skip = nullptr)
{
    // If the next modal widget is not a message box, the handler queues itself again and passes
    // that widget as the one to skip. The window-modal progress dialog that opens first is thereby
    // passed over, and the action runs on the next message box, the result box.
    ModalDialogDriver::answerNext(
        [action](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                answerBox(action, modal);
                return;
            }
            action(box);
        },
        skip);
}

// Filled by recordAndPress. The seen flag is set before the other fields, but all of them are
// written in the same call, so tests can poll seen with QTRY and then read the rest.
struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Every button's text, in the box's order, including the one that was pressed.
    QStringList buttons;
};

// Records the box and presses the button with the given text, once the box shows what `ready`
// waits for (the box is updated while it is open) or 20 s have passed.
std::function<void(QMessageBox*)> recordAndPress(SeenBox* seen, const QString& buttonText,
    std::function<bool(const QMessageBox*)> ready = nullptr, QDeadlineTimer deadline = QDeadlineTimer(20000))
{
    // While ready is given, still false and the deadline has not passed, the handler queues a copy
    // of itself with the same deadline instead of acting. The box stays open, so the driver offers
    // it again later. Once the deadline expires, the box is recorded as it stands.
    return [seen, buttonText, ready, deadline](QMessageBox* box) {
        if (ready && !ready(box) && !deadline.hasExpired()) {
            // Looked at again on a later turn of the box's own event loop.
            answerBox(recordAndPress(seen, buttonText, ready, deadline));
            return;
        }
        seen->seen = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        // If no button has the given text, QVERIFY2 returns from the handler and the box stays
        // open, and the test fails with the missing text as the message.
        QAbstractButton* press = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            seen->buttons.append(button->text());
            if (button->text() == buttonText)
                press = button;
        }
        QVERIFY2(press, qPrintable(buttonText));
        press->click();
    };
}

// Drives the save dialog: types the path, or cancels when it is empty.
struct SaveChoice {
    // An empty path makes answerSaveDialog cancel; otherwise it is typed as the full file name.
    // The fields after nameFilter are only recorded.
    QString path;
    QString nameFilter;
    bool seen = false;
    QString caption;
    QString proposed;
    QStringList filters;
};

void answerSaveDialog(SaveChoice* choice, QWidget* skip)
{
    // The caption, proposed name and filters are recorded before the empty-path check, so a
    // cancelled dialog is still checked for what it offered.
    ModalDialogDriver::answerNext(
        [choice](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            choice->seen = true;
            choice->caption = dialog->windowTitle();
            // Keeps only the file name of the first selected file, for example cids.txt, because
            // the proposed folder depends on the machine.
            choice->proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            choice->filters = dialog->nameFilters();
            if (choice->path.isEmpty()) {
                dialog->reject();
                return;
            }
            if (!choice->nameFilter.isEmpty())
                dialog->selectNameFilter(choice->nameFilter);
            // The full path goes into the dialog's fileNameEdit, so the file dialog does not need
            // to be navigated folder by folder.
            dialog->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(choice->path);
            // Replacing a file asks first.
            ModalDialogDriver::answerNext(
                [](QWidget* question) {
                    if (auto* box = qobject_cast<QMessageBox*>(question))
                        box->button(QMessageBox::Yes)->click();
                },
                dialog, 1000);
            static_cast<QDialog*>(dialog)->accept();
        },
        skip);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, so a test comparing contents fails
    // rather than crashing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The add flow of the main window against the fake node: dialog, upload, result box, CID export
// and the remote-pin follow-up.
class TestAddFlow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Both are recreated in init. cleanup resets the window first, so it never outlives the node
    // it sends requests to.
    std::unique_ptr<FakeKuboNode> node;
    std::unique_ptr<MainWindow> window;

    // Every test file lives in the temporary folder, which is removed when the test object is
    // destroyed.
    QString file(const QString& name) const { return dir.filePath(name); }

    // The tool bar's add button, found by object name; runAdd opens the add dialog by clicking it.
    QPushButton* addButton() const { return window->findChild<QPushButton*>(u"actionBtn"_s); }
    QAction* addAction() const
    {
        // Found by the exact action text, with its mnemonic ampersand and ellipsis; the result is
        // null if no action has that text.
        for (QAction* action : window->findChildren<QAction*>()) {
            if (action->text() == u"Add to &IPFS\u2026")
                return action;
        }
        return nullptr;
    }
    // The window's progress dialog, or null before the first add has created one.
    QProgressDialog* progress() const { return window->findChild<QProgressDialog*>(); }
    QString notification() const { return window->findChild<QLabel*>(u"notification"_s)->text(); }
    QStringList statuses() const
    {
        QStringList messages;
        for (const QString& line : window->statusLog())
            messages.append(line.mid(21)); // after "yyyy-MM-dd hh:mm:ss  "
        return messages;
    }
    // Gives an empty string when the log is empty, because value() on index -1 returns a
    // default-constructed QString.
    QString lastStatus() const { return statuses().value(statuses().size() - 1); }
    IpfsClient* client() const { return window->findChild<IpfsClient*>(); }
    int sentCount(const QString& command) const
    {
        int count = 0;
        // Counts lines of the window's RPC log, that is what the window issued, even when the node
        // never received the request whole. The "/api/v0" prefix and the '?' keep "/pin/ls" from
        // also counting "/pin/remote/ls" or "/pin/ls/…" paths.
        for (const QString& line : window->rpcLog())
            count += line.contains(u"/api/v0"_s + command + u'?') ? 1 : 0;
        return count;
    }
    QStringList argsSent(const QString& command, const QString& item = u"arg"_s) const
    {
        QStringList args;
        // One value per request the node received for the command, in the order they arrived.
        for (const FakeKuboNode::Request& request : node->requests(command))
            args.append(request.queryValue(item));
        return args;
    }

    // Opens the add dialog through the tool bar, fills it, and answers the result box.
    void runAdd(const AddChoice& choice, SeenBox* result, const QString& resultButton = u"OK"_s,
        std::function<bool(const QMessageBox*)> ready = nullptr)
    {
        // The result-box handler is queued inside the add dialog's handler, with the dialog as the
        // widget to skip, before fillAddDialog presses OK. That way it is waiting when the
        // progress dialog and then the result box open.
        ModalDialogDriver::answerNext([choice, result, resultButton, ready](QWidget* modal) {
            auto* dialog = qobject_cast<AddToIpfsDialog*>(modal);
            QVERIFY(dialog);
            answerBox(recordAndPress(result, resultButton, ready), dialog);
            fillAddDialog(dialog, choice);
        });
        addButton()->click();
    }

    void verifyIdle() const
    {
        // This is the state every add must return to, whether it succeeds, fails or is cancelled:
        // both entry points enabled and no progress dialog shown.
        QVERIFY(addButton()->isEnabled());
        QVERIFY(addAction()->isEnabled());
        QVERIFY(!progress() || progress()->isHidden());
    }

private slots:
    void initTestCase()
    {
        useIsolatedTestSettings();
        QVERIFY(dir.isValid());
        // The shared input files are created once for the whole run, and each one holds its own
        // name as content.
        for (const char* name :
            { "a.txt", "b.txt", "pinned.txt", "failed.txt", "stuck.txt", "refused.txt" }) {
            QFile f(file(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(name);
        }
    }

    void init()
    {
        // Settings are cleared before the node starts, so no earlier test's host, port or content
        // mode reaches the new window.
        appSettings().clear();
        node = std::make_unique<FakeKuboNode>();
        QVERIFY(node->start());
        // The window's own loads find an empty node.
        node->route(u"/pin/ls"_s, pinsTheAddMade);
        node->route(
            u"/id"_s, FakeKuboNode::json("{\"ID\":\"12D3KooWTest\",\"AgentVersion\":\"kubo/0.41.0\"}"));
        node->route(u"/version"_s, FakeKuboNode::json("{\"Version\":\"0.41.0\"}"));
        // Offers one remote service named svc, the name the remote tests type into the dialog.
        node->route(u"/pin/remote/service/ls"_s,
            FakeKuboNode::json(
                "{\"RemoteServices\":[{\"Service\":\"svc\",\"ApiEndpoint\":\"https://svc\"}]}"));
        // The default upload reply has one line per part and, when wrapped, the root line last.
        node->route(u"/add"_s, [](const FakeKuboNode::Request& request) {
            return FakeKuboNode::streamed(addLinesFor(request));
        });
        // Host and port are written and synced before the window is created, which reads them to
        // find the node.
        appSettings().setValue(u"host"_s, node->host());
        appSettings().setValue(u"port"_s, int(node->port()));
        appSettings().sync();

        window = std::make_unique<MainWindow>();
        // With a 10 ms poll interval, the 120 polls remotePinFollowUp needs for a timeout pass
        // well within its wait.
        window->setRemotePinPollInterval(10);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // The window goes first, so none of its pending requests outlive the node they were sent
        // to.
        window.reset();
        node.reset();
    }

    void completesWithResultBox_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<QStringList>("cidNames"); // uploaded names whose CIDs the box offers
        QTest::addColumn<QString>("resultText");
        QTest::addColumn<QString>("notification");
        QTest::addColumn<QString>("status");

        // The root is the CID addLinesFor reports for the wrapper line.
        const QString root = fakeCid(kRootName);
        QTest::newRow("wrapped: root first, the wrapper not repeated")
            << QStringList { u"a.txt"_s, u"b.txt"_s } << true
            << QStringList { kRootName, u"a.txt"_s, u"b.txt"_s }
            << u"Add operation completed successfully.\n\nRoot CID:\n"_s + root
            << u"Added to IPFS successfully. Root CID: "_s + root << u"Added to IPFS: "_s + root;
        QTest::newRow("two files unwrapped: no root")
            << QStringList { u"a.txt"_s, u"b.txt"_s } << false << QStringList { u"a.txt"_s, u"b.txt"_s }
            << u"Add operation completed successfully.\n\nReturned objects: 2"_s
            << u"Added 2 object(s) to IPFS."_s << u"Added 2 object(s) to IPFS"_s;
        QTest::newRow("one file unwrapped: the file is the root")
            << QStringList { u"a.txt"_s } << false << QStringList { u"a.txt"_s }
            << u"Add operation completed successfully.\n\nRoot CID:\n"_s + fakeCid(u"a.txt"_s)
            << u"Added to IPFS successfully. Root CID: "_s + fakeCid(u"a.txt"_s)
            << u"Added to IPFS: "_s + fakeCid(u"a.txt"_s);
    }

    void completesWithResultBox()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, wrap);
        QFETCH(QStringList, cidNames);
        QFETCH(QString, resultText);
        QFETCH(QString, notification);
        QFETCH(QString, status);

        // Each name becomes a full path in the temporary folder, since the dialog's browser
        // selects by absolute path.
        AddChoice choice;
        for (const QString& name : std::as_const(files))
            choice.paths.append(file(name));
        choice.wrap = wrap;
        SeenBox result;
        // "Copy CIDs" is pressed, so the clipboard check below sees what that button copied.
        runAdd(choice, &result, u"Copy CIDs"_s);
        QTRY_VERIFY_WITH_TIMEOUT(result.seen, 20000);

        QCOMPARE(result.title, u"Add to IPFS"_s);
        QCOMPARE(result.icon, QMessageBox::Information);
        QCOMPARE(result.text, resultText);
        QVERIFY(result.buttons.contains(u"Copy CIDs"_s));
        QVERIFY(result.buttons.contains(u"Export CIDs"_s));
        QVERIFY(result.buttons.contains(u"OK"_s));
        QCOMPARE(this->notification(), notification);
        QVERIFY(statuses().contains(status));
        // The count here is the number of selected paths: 2 in the first two rows and 1 in the
        // last.
        QVERIFY(statuses().contains(u"Uploading %1 item(s) to IPFS\u2026"_s.arg(files.size())));
        verifyIdle();

        // Exactly one upload, with the wrap flag sent as chosen and one multipart part per
        // selected file.
        const QList<FakeKuboNode::Request> uploads = node->requests(u"/add"_s);
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads.first().queryValue(u"wrap-with-directory"_s), wrap ? u"true"_s : u"false"_s);
        QCOMPARE(uploads.first().parts.size(), files.size());

        QStringList cids;
        for (const QString& name : std::as_const(cidNames))
            cids.append(fakeCid(name));
        // CIDs joined by newlines, with no trailing newline, in cidNames order. In the wrapped row
        // that is the root first, then a.txt and b.txt.
        QCOMPARE(QGuiApplication::clipboard()->text(), cids.join(u'\n'));
        // The refresh that follows an add may already have written its own line.
        QTRY_VERIFY(statuses().contains(u"Copied %1 CID(s) to clipboard"_s.arg(cids.size())));
        // A local-only add sends nothing to the remote pin service.
        QCOMPARE(node->requestCount(u"/pin/remote/add"_s), 0);
    }

    // A node that reports thousands of entries in one read: each is reported and listed, in order,
    // and the upload ends only after the last of them.
    void manyEntriesAtOnce()
    {
        constexpr int count = 5000;
        QList<QByteArray> lines;
        QStringList cids;
        for (int i = 0; i < count; ++i) {
            cids << fakeCid(u"entry%1"_s.arg(i));
            lines << addLine(u"entry%1"_s.arg(i), cids.last());
        }
        // All 5000 lines are served as one JSON body rather than as streamed chunks, so the client
        // gets them in a single read.
        node->route(u"/add"_s, FakeKuboNode::json(lines.join()));
        QSignalSpy progress(client(), &IpfsClient::addProgress);
        AddChoice choice;
        choice.paths = QStringList { file(u"a.txt"_s) };
        choice.wrap = false;
        SeenBox result;
        runAdd(choice, &result, u"Copy CIDs"_s);
        QTRY_VERIFY_WITH_TIMEOUT(result.seen, 20000);

        QCOMPARE(result.text, u"Add operation completed successfully.\n\nReturned objects: %1"_s.arg(count));
        QCOMPARE(QGuiApplication::clipboard()->text(), cids.join(u'\n'));
        // addProgress fires once per entry. Its second argument on the last signal is 5000, the
        // number of entries.
        QCOMPARE(progress.size(), count);
        QCOMPARE(progress.last().at(1).toInt(), count);
        const QStringList seen = statuses();
        // Thousands of entries for one file: the count shown against it stops at 1.
        const qsizetype last = seen.indexOf(u"Adding to IPFS: 1/1 \u2014 entry%1"_s.arg(count - 1));
        QVERIFY(last >= 0);
        // The summary line must come after the last entry's progress line, which shows the upload
        // did not end early.
        QVERIFY(seen.indexOf(u"Added %1 object(s) to IPFS"_s.arg(count)) > last);
        verifyIdle();
    }

    void refreshFollowsInPinnedModeOnly_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("pinned") << u"pinned"_s;
        QTest::newRow("unpinned") << u"unpinned"_s;
    }

    void refreshFollowsInPinnedModeOnly()
    {
        QFETCH(QString, mode);
        // /refs/local gets an empty answer because the unpinned mode may load from it instead of
        // /pin/ls.
        node->route(u"/refs/local"_s, FakeKuboNode::json(""));
        // The window is rebuilt after contentMode is written and synced, so it starts in the mode
        // of this row.
        window.reset();
        appSettings().setValue(u"contentMode"_s, mode);
        appSettings().sync();
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Counts both listings a refresh may use, so the test does not depend on which one a mode
        // chooses.
        const auto loads = [this] { return sentCount(u"/pin/ls"_s) + sentCount(u"/refs/local"_s); };
        QTRY_VERIFY(loads() > 0); // the first refresh
        QTRY_VERIFY(window->findChild<QPushButton*>(u"refreshBtn"_s)->isEnabled()); // and its end
        // Taken only after the first refresh has ended, so that refresh's requests are not
        // mistaken for a new one.
        const int before = loads();

        // The refresh is asked for before the result box opens.
        int whileBoxOpen = -1;
        ModalDialogDriver::answerNext([&](QWidget* modal) {
            auto* dialog = qobject_cast<AddToIpfsDialog*>(modal);
            QVERIFY(dialog);
            answerBox(
                [&](QMessageBox* box) {
                    whileBoxOpen = loads();
                    box->button(QMessageBox::Ok)->click();
                },
                dialog);
            AddChoice choice;
            choice.paths = QStringList { file(u"a.txt"_s) };
            fillAddDialog(dialog, choice);
        });
        addButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(whileBoxOpen >= 0, 20000);
        // In pinned mode the count must have grown by the time the box opened; in unpinned mode it
        // must not have.
        QCOMPARE(whileBoxOpen > before, mode == u"pinned");
    }

    void showsProgressAndKeepsASecondAddOut()
    {
        // Entries trickle in; the reply stays open a while after the wrapper's entry.
        node->route(u"/add"_s, [](const FakeKuboNode::Request& request) {
            // Starts from an empty streamed response and appends the lines as timed chunks. The
            // first line and a closing lone newline get the larger value, so the Preparing state
            // can be checked before any entry arrives, and the reply is still open after the root.
            FakeKuboNode::Response response = FakeKuboNode::streamed({});
            const QList<QByteArray> lines = addLinesFor(request);
            for (int i = 0; i < lines.size(); ++i)
                response.chunks.append({ lines.at(i), i == 0 ? 1500 : 20 });
            response.chunks.append({ "\n", 1500 });
            return response;
        });
        AddChoice choice;
        choice.paths = QStringList { file(u"a.txt"_s), file(u"b.txt"_s) };
        SeenBox result;
        runAdd(choice, &result);

        QTRY_VERIFY(progress() && progress()->isVisible());
        QCOMPARE(progress()->windowTitle(), u"Add to IPFS"_s);
        QCOMPARE(progress()->labelText(), u"Preparing upload\u2026"_s);
        // A maximum of 0 makes QProgressDialog show a busy bar, as it does until the file count is
        // known.
        QCOMPARE(progress()->maximum(), 0);
        QVERIFY(!addButton()->isEnabled());
        QVERIFY(!addAction()->isEnabled());

        // A second add is refused while the first runs (the disabled button and menu item keep
        // the user out; the slot refuses on its own too); no dialog opens.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "onAddToIpfsClicked"));
        QCOMPARE(lastStatus(), u"Add is already in progress\u2026"_s);
        QVERIFY(!qobject_cast<AddToIpfsDialog*>(QApplication::activeModalWidget()));

        // The wrapper counts as an entry: three entries for two files, the value stops at two.
        QTRY_COMPARE(progress()->labelText(), u"Uploading 2 of 2\n(wrapped root)"_s);
        QCOMPARE(progress()->maximum(), 2);
        QCOMPARE(progress()->value(), 2);
        const QStringList seen = statuses();
        QVERIFY(seen.contains(u"Adding to IPFS: 1/2 \u2014 a.txt"_s));
        QVERIFY(seen.contains(u"Adding to IPFS: 2/2 \u2014 b.txt"_s));
        QVERIFY(seen.contains(u"Adding to IPFS: 2/2 \u2014 (wrapped root)"_s));
        QVERIFY(std::none_of(
            seen.cbegin(), seen.cend(), [](const QString& status) { return status.contains(u"3/2"_s); }));

        QTRY_VERIFY_WITH_TIMEOUT(result.seen, 20000);
        verifyIdle();
        // The dialog is reused for the next add.
        SeenBox second;
        // The same choice is added again once the first add has ended; afterwards the window still
        // has one progress dialog.
        runAdd(choice, &second);
        QTRY_VERIFY_WITH_TIMEOUT(second.seen, 20000);
        QCOMPARE(window->findChildren<QProgressDialog*>().size(), 1);
        verifyIdle();
    }

    void emptyFolderUploadsWithoutAFileCount()
    {
        // Folder parts only: no file total to count against, so the progress stays a busy bar.
        QVERIFY(QDir().mkpath(file(u"empty"_s)));
        AddChoice choice;
        choice.paths = QStringList { file(u"empty"_s) };
        SeenBox result;
        runAdd(choice, &result);
        QTRY_VERIFY_WITH_TIMEOUT(result.seen, 20000);

        // The empty folder goes out as a single part of its own.
        QCOMPARE(node->requests(u"/add"_s).first().parts.size(), 1);
        QVERIFY(statuses().contains(u"Adding to IPFS: empty"_s));
        QVERIFY(statuses().contains(u"Adding to IPFS: (wrapped root)"_s));
        // With no file parts, the maximum stays 0 and the label shows no count, only the name of
        // the last entry.
        QCOMPARE(progress()->maximum(), 0);
        QCOMPARE(progress()->labelText(), u"Uploading\n(wrapped root)"_s);
        QCOMPARE(result.text, u"Add operation completed successfully.\n\nRoot CID:\n"_s + fakeCid(kRootName));
        verifyIdle();
    }

    void failureRestoresTheControls_data()
    {
        QTest::addColumn<QString>("answer"); // "refused", "stream error", "dropped", "unreadable"
        QTest::addColumn<QString>("message"); // expected start of the message

        QTest::newRow("node refuses") << u"refused"_s << u"Add failed: "_s;
        QTest::newRow("error line in the stream") << u"stream error"_s << u"Add failed: disk full"_s;
        QTest::newRow("connection dropped during a large upload") << u"dropped"_s << u"Add failed: "_s;
        QTest::newRow("nothing readable")
            << u"unreadable"_s << u"No readable files or folders found in the selected input. Left out: "_s;
    }

    void failureRestoresTheControls()
    {
        QFETCH(QString, answer);
        QFETCH(QString, message);

        AddChoice choice;
        choice.paths = QStringList { file(u"a.txt"_s) };
        // "refused": the node answers /add with an error. "dropped": an 8 MiB file goes against a
        // fake-node request limit of 512 KiB, so the connection is cut before the node has the
        // whole body. "stream error": one good line, then the stream fails with "disk full".
        // Otherwise: a named pipe.
        if (answer == u"refused") {
            node->route(u"/add"_s, FakeKuboNode::kuboError(u"no space"_s));
        } else if (answer == u"dropped") {
            const QString big = file(u"big.bin"_s);
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write(QByteArray(8 * 1024 * 1024, 'b')) == 8 * 1024 * 1024);
            f.close();
            choice.paths = QStringList { big };
            node->setRequestByteLimit(512 * 1024);
        } else if (answer == u"stream error") {
            node->route(u"/add"_s, FakeKuboNode::streamFailure({ addLine(u"a.txt"_s, fakeCid(u"a.txt"_s)) }, "disk full"));
        } else {
#ifdef Q_OS_UNIX
            // A pipe is neither file nor folder: the upload has nothing to send.
            const QString pipe = file(u"pipe"_s);
            QFile::remove(pipe);
            QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
            choice.paths = QStringList { pipe };
            // The expected start grows by the pipe's path and its reason, so the check covers the
            // whole left-out text.
            message += pipe + u": not a file or folder."_s;
#else
            QSKIP("needs a named pipe");
#endif
        }

        SeenBox failure;
        runAdd(choice, &failure);
        QTRY_VERIFY_WITH_TIMEOUT(failure.seen, 20000);
        QCOMPARE(failure.title, u"Add to IPFS failed"_s);
        QCOMPARE(failure.icon, QMessageBox::Critical);
        QVERIFY2(failure.text.startsWith(message), qPrintable(failure.text));
        // The banner shows a warning sign and two spaces before the same text the box showed.
        QCOMPARE(notification(), u"\u26A0  "_s + failure.text);
        QVERIFY(statuses().contains(u"Error: "_s + failure.text));
        verifyIdle();
        // The progress dialog does not come back on its own after a failure.
        QTest::qWait(100);
        verifyIdle();
        // Logged in every case, before the body is built; a dropped upload never reached the
        // node whole.
        QCOMPARE(sentCount(u"/add"_s), 1);
        // The node records no /add when the input is unreadable, because nothing is sent, and none
        // when the upload is dropped; in the other two rows it records one.
        QCOMPARE(node->requestCount(u"/add"_s), answer == u"unreadable" || answer == u"dropped" ? 0 : 1);
    }

    // An only-hash add stores and pins nothing, whatever "Pin" says: it is never called added.
    void hashedOnlyIsSaidSo_data()
    {
        // Only the wrap option varies. The same two files are used each time, so the unwrapped row
        // reports two objects.
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<QString>("resultText");
        QTest::addColumn<QString>("notification");
        QTest::addColumn<QString>("status");

        const QString root = fakeCid(kRootName);
        QTest::newRow("wrapped: a root")
            << true << u"Hashed only (nothing stored or pinned).\n\nRoot CID:\n"_s + root
            << u"Hashed only (nothing stored or pinned). Root CID: "_s + root
            << u"Hashed only (nothing stored or pinned): "_s + root;
        QTest::newRow("two files unwrapped: no root")
            << false << u"Hashed only (nothing stored or pinned).\n\nReturned objects: 2"_s
            << u"Hashed 2 object(s) only (nothing stored or pinned)."_s
            << u"Hashed 2 object(s) only (nothing stored or pinned)"_s;
    }

    void hashedOnlyIsSaidSo()
    {
        QFETCH(bool, wrap);
        QFETCH(QString, resultText);
        QFETCH(QString, notification);
        QFETCH(QString, status);

        AddChoice choice;
        choice.paths = QStringList { file(u"a.txt"_s), file(u"b.txt"_s) };
        choice.wrap = wrap;
        choice.onlyHash = true; // "Pin" stays ticked
        SeenBox result;
        runAdd(choice, &result);
        QTRY_VERIFY_WITH_TIMEOUT(result.seen, 20000);

        // Every wording is the hash-only one even though "Pin" stays ticked; no status may contain
        // "Added".
        QCOMPARE(result.text, resultText);
        QCOMPARE(result.icon, QMessageBox::Information);
        QCOMPARE(this->notification(), notification);
        QVERIFY2(statuses().contains(status), qPrintable(statuses().join(u'\n')));
        QVERIFY(statuses().filter(u"Added"_s).isEmpty());
        const FakeKuboNode::Request upload = node->requests(u"/add"_s).first();
        // Both only-hash and pin are sent as true; only the window's wording follows only-hash.
        QCOMPARE(upload.queryValue(u"only-hash"_s), u"true"_s);
        QCOMPARE(upload.queryValue(u"pin"_s), u"true"_s);
        verifyIdle();
    }

    // Whatever the walk leaves out is named: every item in the status log, the first ten in the
    // result; the add is not called a plain success.
    void leftOutItemsAreNamed_data()
    {
        QTest::addColumn<int>("pipes");
        // Twelve is above the ten names the result box lists, so the "…and N more" ending is
        // exercised.
        QTest::newRow("one") << 1;
        QTest::newRow("more than the result lists") << 12;
    }

    void leftOutItemsAreNamed()
    {
        QFETCH(int, pipes);
        // Each row gets its own folder, mixed1 or mixed12, so rows never share pipes.
        const QString folder = file(u"mixed%1"_s.arg(pipes));
        QVERIFY(QDir().mkpath(folder));
        {
            QFile ok(folder + u"/ok.txt"_s);
            QVERIFY(ok.open(QIODevice::WriteOnly));
        }
        QStringList leftOut;
        for (int i = 0; i < pipes; ++i) {
            // Names are padded to two digits, p00 to p11, so their name order matches i. The
            // expected list is built in that same order.
            const QString pipe = folder + u"/p%1"_s.arg(i, 2, 10, QLatin1Char('0'));
            QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
            leftOut.append(pipe + u": not a file or folder"_s);
        }

        AddChoice choice;
        choice.paths = QStringList { folder };
        SeenBox result;
        runAdd(choice, &result);
        QTRY_VERIFY_WITH_TIMEOUT(result.seen, 20000);

        const QString root = fakeCid(kRootName);
        QString expected
            = u"Add completed with %1 item(s) left out.\n\nRoot CID:\n%2\n\nLeft out:"_s.arg(pipes).arg(root);
        // For 12 pipes the text lists p00 to p09 and then ends with "…and 2 more"; for one pipe it
        // lists just p00.
        for (int i = 0; i < pipes && i < 10; ++i)
            expected += u'\n' + leftOut.at(i);
        if (pipes > 10)
            expected += u"\n\u2026and %1 more, each named in the status log."_s.arg(pipes - 10);
        QCOMPARE(result.text, expected);
        QCOMPARE(result.icon, QMessageBox::Warning);
        QCOMPARE(notification(),
            u"\u26A0  Added to IPFS with %1 item(s) left out. Root CID: %2"_s.arg(pipes).arg(root));
        QVERIFY(statuses().contains(u"Added to IPFS with %1 item(s) left out: %2"_s.arg(pipes).arg(root)));
        // Every left-out item is named in the status log, including those beyond the ten the box
        // lists.
        for (const QString& item : std::as_const(leftOut))
            QVERIFY2(statuses().contains(u"Left out of the add: "_s + item), qPrintable(item));
        // ok.txt, the only readable entry, is the last part sent, and it is named with its folder
        // prefix.
        QCOMPARE(filenameOf(node->requests(u"/add"_s).first().parts.last()), u"mixed%1/ok.txt"_s.arg(pipes));
        verifyIdle();
    }

    // Cancel ends the add at once, while its files are walked or while they go out: nothing is
    // reported as added, the controls come back, and a late answer changes nothing.
    void cancelEndsTheAdd_data()
    {
        QTest::addColumn<bool>("whileWalking");
        QTest::newRow("while walking") << true;
        QTest::newRow("while uploading") << false;
    }

    void cancelEndsTheAdd()
    {
        QFETCH(bool, whileWalking);
        // held() keeps the /add request open without answering, so the add stays in progress until
        // it is cancelled.
        node->route(u"/add"_s, FakeKuboNode::held());
        // Both rows expect the Preparing label, because no entry has arrived when Cancel is
        // pressed.
        const auto pressCancel = [this] {
            QVERIFY(progress() && progress()->isVisible());
            QCOMPARE(progress()->labelText(), u"Preparing upload\u2026"_s);
            auto* cancel = progress()->findChild<QPushButton*>();
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), u"Cancel"_s);
            cancel->click();
        };
        if (whileWalking) {
            // Pressed on the turn after the add began: the walk's outcome can only come later.
            auto* once = new QObject(window.get());
            // The once object is a child of the window and is deleted on the first add line, which
            // disconnects this lambda. Cancel is therefore scheduled only once, on a later
            // event-loop turn after the request was logged.
            connect(client(), &IpfsClient::rpcRequestIssued, once,
                [this, once, pressCancel](const QString& line) {
                    if (!line.contains(u"/api/v0/add?"_s))
                        return;
                    delete once;
                    QTimer::singleShot(0, window.get(), pressCancel);
                });
        }
        ModalDialogDriver::answerNext([this](QWidget* modal) {
            auto* dialog = qobject_cast<AddToIpfsDialog*>(modal);
            QVERIFY(dialog);
            AddChoice choice;
            choice.paths = QStringList { file(u"a.txt"_s) };
            fillAddDialog(dialog, choice);
        });
        addButton()->click();
        if (!whileWalking) {
            // In the uploading row, the test waits until the node holds the request and then
            // cancels.
            QTRY_COMPARE_WITH_TIMEOUT(node->heldCount(u"/add"_s), 1, 20000);
            pressCancel();
        }
        QTRY_VERIFY(statuses().contains(u"Add cancelled."_s));
        verifyIdle();
        QVERIFY(statuses().filter(u"Added"_s).isEmpty());
        QTRY_COMPARE(node->heldCount(u"/add"_s), 0); // the upload's connection is closed
        // When cancelled during the walk, the body is never sent, so the node records no /add
        // request.
        QCOMPARE(node->requestCount(u"/add"_s), whileWalking ? 0 : 1);
        QVERIFY(!QApplication::activeModalWidget());

        // A late answer reaches nobody: the next add's result is the only box that opens.
        node->releaseHeld(u"/add"_s, FakeKuboNode::streamed({ addLine(QString(), u"late"_s) }));
        node->route(u"/add"_s, [](const FakeKuboNode::Request& request) {
            return FakeKuboNode::streamed(addLinesFor(request));
        });
        AddChoice choice;
        choice.paths = QStringList { file(u"b.txt"_s) };
        SeenBox result;
        runAdd(choice, &result);
        QTRY_VERIFY_WITH_TIMEOUT(result.seen, 20000);
        QCOMPARE(result.title, u"Add to IPFS"_s);
        QCOMPARE(result.text, u"Add operation completed successfully.\n\nRoot CID:\n"_s + fakeCid(kRootName));
        // There is still exactly one cancellation line, so the second add ran normally.
        QCOMPARE(statuses().filter(u"Add cancelled."_s).size(), 1);
        verifyIdle();
    }

    void vanishedSelectionStartsNothing()
    {
        const QString doomed = file(u"doomed.txt"_s);
        {
            QFile f(doomed);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        AddChoice choice;
        choice.paths = QStringList { doomed };
        // The file is deleted after it was selected but before OK, so when the add starts, the
        // selection names nothing that exists.
        choice.beforeAccept = [doomed] { QFile::remove(doomed); };
        ModalDialogDriver::answerNext([choice](QWidget* modal) {
            auto* dialog = qobject_cast<AddToIpfsDialog*>(modal);
            QVERIFY(dialog);
            fillAddDialog(dialog, choice);
        });
        addButton()->click();

        // No result box opens. The banner is checked right after the click returns, because the
        // dialog's modal loop has already ended.
        QCOMPARE(notification(), u"\u26A0  No valid files/folders were selected."_s);
        QCOMPARE(node->requestCount(u"/add"_s), 0);
        verifyIdle();
    }

    void exportsTheCids_data()
    {
        QTest::addColumn<QString>("target"); // relative to the temporary folder; empty: cancel
        QTest::addColumn<QString>("nameFilter");
        QTest::addColumn<QByteArray>("before"); // existing content, or empty
        QTest::addColumn<bool>("written");

        QTest::newRow("new file") << u"out/cids.txt"_s << QString() << QByteArray() << true;
        QTest::newRow("existing file replaced")
            << u"out/old.txt"_s << QString() << QByteArray("stale line 1\nstale line 2\nstale line 3\n")
            << true;
        QTest::newRow("csv, same content")
            << u"out/cids.csv"_s << u"CSV files (*.csv)"_s << QByteArray() << true;
        QTest::newRow("folder missing") << u"missing/cids.txt"_s << QString() << QByteArray() << false;
        QTest::newRow("cancelled") << QString() << QString() << QByteArray() << false;
    }

    void exportsTheCids()
    {
        QFETCH(QString, target);
        QFETCH(QString, nameFilter);
        QFETCH(QByteArray, before);
        QFETCH(bool, written);

        // The out folder exists, while missing does not, so the "folder missing" row fails to
        // write.
        QVERIFY(QDir().mkpath(file(u"out"_s)));
        // An empty target stays an empty path, which makes answerSaveDialog cancel.
        const QString path = target.isEmpty() ? QString() : file(target);
        if (!before.isEmpty()) {
            QFile existing(path);
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write(before);
        }

        SaveChoice save;
        save.path = path;
        save.nameFilter = nameFilter;
        AddChoice choice;
        choice.paths = QStringList { file(u"a.txt"_s), file(u"b.txt"_s) };
        SeenBox result;
        // The result-box handler queues the save-dialog handler, with the box as the widget to
        // skip, and then presses Export CIDs, which opens the save dialog.
        ModalDialogDriver::answerNext([&](QWidget* modal) {
            auto* dialog = qobject_cast<AddToIpfsDialog*>(modal);
            QVERIFY(dialog);
            answerBox(
                [&save](QMessageBox* box) {
                    answerSaveDialog(&save, box);
                    for (QAbstractButton* button : box->buttons()) {
                        if (button->text() == u"Export CIDs")
                            button->click();
                    }
                },
                dialog);
            fillAddDialog(dialog, choice);
        });
        addButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(save.seen, 20000);
        QCOMPARE(save.caption, u"Export CIDs"_s);
        // cids.txt is proposed whatever file is then typed.
        QCOMPARE(save.proposed, u"cids.txt"_s);
        QCOMPARE(save.filters,
            QStringList({ u"Text files (*.txt)"_s, u"CSV files (*.csv)"_s, u"All files (*)"_s }));

        // The root comes first, then each file, one CID per line with a trailing newline. The CSV
        // row expects these same bytes.
        const QByteArray expected
            = (QStringList { fakeCid(kRootName), fakeCid(u"a.txt"_s), fakeCid(u"b.txt"_s) }.join(u'\n')
                + u'\n')
                  .toUtf8();
        if (written) {
            QTRY_VERIFY(statuses().contains(u"Exported 3 CID(s) to %1"_s.arg(path)));
            QCOMPARE(readFile(path), expected);
        } else if (!path.isEmpty()) {
            // A write failure shows a banner, leaves no file behind and logs no export.
            QTRY_VERIFY(notification().startsWith(u"\u26A0  Failed to write file: "_s));
            QVERIFY(!QFile::exists(path));
            QVERIFY(!lastStatus().startsWith(u"Exported"_s));
        } else {
            QTRY_VERIFY(!QApplication::activeModalWidget());
            QVERIFY(!lastStatus().startsWith(u"Exported"_s));
        }
    }

    // Status requests asked for each added CID: the "cid" items of every request, in order.
    QStringList statusCidsAsked() const
    {
        // Concatenates every "cid" value of every status request, so a CID asked at N polls
        // appears N times.
        QStringList cids;
        for (const FakeKuboNode::Request& request : node->requests(u"/pin/remote/ls"_s))
            cids += request.queryValues(u"cid"_s);
        return cids;
    }
    // Found by object name; the tests check that it stops once the flow ends.
    QTimer* pollTimer() const { return window->findChild<QTimer*>(u"remotePinPollTimer"_s); }

    // Four CIDs, one outcome each: pinned after a failed status check and a "queued", reported
    // failed, never leaving "queued" (timed out after the 120th poll), refused by the service.
    void remotePinFollowUp()
    {
        const QString pinned = fakeCid(u"pinned.txt"_s);
        const QString failed = fakeCid(u"failed.txt"_s);
        const QString stuck = fakeCid(u"stuck.txt"_s);
        const QString refused = fakeCid(u"refused.txt"_s);
        // refused gets a node error from /pin/remote/add; the other three are accepted.
        node->route(u"/pin/remote/add"_s, [refused](const FakeKuboNode::Request& request) {
            return request.queryValue(u"arg"_s) == refused ? FakeKuboNode::kuboError(u"quota exceeded"_s)
                                                           : FakeKuboNode::json("{}");
        });
        auto service = std::make_shared<FakeRemotePins>(u"svc"_s);
        service->set(failed, u"failed"_s);
        service->set(stuck, u"queued"_s);
        // Shared pointers let the copies of the route handler share the service state and the poll
        // counter.
        auto polls = std::make_shared<int>(0);
        node->route(u"/pin/remote/ls"_s, [service, polls, pinned](const FakeKuboNode::Request& request) {
            // Poll 1 fails outright, poll 2 sees the pinned CID as queued, and later polls see it
            // pinned. Failed and stuck keep the states set above.
            const int poll = ++*polls;
            if (poll == 1)
                return FakeKuboNode::kuboError(u"service busy"_s);
            service->set(pinned, poll == 2 ? u"queued"_s : u"pinned"_s);
            return service->answer(request);
        });
        // The route answers by prefixing "v0:" to the CID, so any use of /cid/format would show.
        // The test checks that it is never sent.
        node->route(u"/cid/format"_s, [](const FakeKuboNode::Request& request) {
            const QJsonObject body { { u"Formatted"_s, u"v0:"_s + request.queryValue(u"arg"_s) } };
            return FakeKuboNode::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
        });
        node->route(u"/pin/rm"_s, removesWhatItIsAsked);
        QSignalSpy statusAnswers(client(), &IpfsClient::remotePinStatusReceived);
        QSignalSpy statusFailures(client(), &IpfsClient::remotePinStatusFailed);

        AddChoice choice;
        for (const char* name : { "pinned.txt", "failed.txt", "stuck.txt", "refused.txt" })
            choice.paths.append(file(QString::fromLatin1(name)));
        choice.wrap = false;
        choice.destination = u"remote"_s;
        choice.service = u"svc"_s;
        // The label is given with surrounding spaces; every request must carry it trimmed.
        choice.label = u" invoices "_s;
        choice.unpinLocal = true;
        SeenBox result;
        runAdd(choice, &result); // closed at once: the flow goes on without it
        QTRY_VERIFY_WITH_TIMEOUT(result.seen, 20000);

        const QString summary = u"Remote pin complete on 'svc': 1 pinned, 3 failed."_s;
        // The long wait is there because stuck needs 120 polls to time out.
        QTRY_VERIFY_WITH_TIMEOUT(statuses().contains(summary), 60000);
        // The summary's banner gives way to the local unpin's once the node has answered it.
        QTRY_COMPARE(notification(), u"Unpinned 1 CID(s). Refreshing list\u2026"_s);

        // Every added CID queued once, in the background, with the trimmed label.
        const QList<FakeKuboNode::Request> queued = node->requests(u"/pin/remote/add"_s);
        QCOMPARE(queued.size(), 4);
        QSet<QString> queuedCids;
        for (const FakeKuboNode::Request& request : queued) {
            queuedCids.insert(request.queryValue(u"arg"_s));
            QCOMPARE(request.queryValue(u"service"_s), u"svc"_s);
            QCOMPARE(request.queryValue(u"name"_s), u"invoices"_s);
            QCOMPARE(request.queryValue(u"background"_s), u"true"_s);
        }
        QCOMPARE(queuedCids, QSet<QString>({ pinned, failed, stuck, refused }));
        QVERIFY(statuses().contains(u"Remote pin queued for %1 via service 'svc'."_s.arg(stuck)));

        // Each failure is named with its reason in the status log.
        const QStringList reasons = statuses().filter(u"Remote pin failed for "_s);
        QCOMPARE(reasons.size(), 3);
        const QString refusal = reasons.filter(u"Remote pin failed for %1: "_s.arg(refused)).value(0);
        QVERIFY2(refusal.contains(u"quota exceeded"_s), qPrintable(reasons.join(u'\n')));
        QVERIFY(reasons.contains(
            u"Remote pin failed for %1: the service reports it as failed."_s.arg(failed)));
        QVERIFY(reasons.contains(u"Remote pin failed for %1: no final status after 120 polls "
                                 "(last answer: queued)."_s.arg(stuck)));

        // Only the confirmed CID loses its local pin, as the node holds it.
        QTRY_COMPARE(node->requestCount(u"/pin/rm"_s), 1);
        QCOMPARE(argsSent(u"/pin/rm"_s), QStringList { pinned });
        // The v1 CID is unpinned as it is, without a /cid/format request.
        QCOMPARE(sentCount(u"/cid/format"_s), 0);

        // One request per poll, asking for every status; the CID that stays queued is asked at
        // every poll, 120 times, and no more.
        const QList<FakeKuboNode::Request> polled = node->requests(u"/pin/remote/ls"_s);
        // 120 polls in all. pinned is asked at polls 1 to 3 (error, queued, pinned), so 3 times;
        // failed is asked at polls 1 and 2, where the second reports failed, so 2 times; stuck is
        // asked at every poll.
        QCOMPARE(polled.size(), 120);
        for (const FakeKuboNode::Request& request : polled)
            QCOMPARE(request.queryValues(u"status"_s),
                (QStringList { u"queued"_s, u"pinning"_s, u"pinned"_s, u"failed"_s }));
        QCOMPARE(statusCidsAsked().count(stuck), 120);
        QCOMPARE(statusCidsAsked().count(pinned), 3);
        QCOMPARE(statusCidsAsked().count(failed), 2);

        // Nothing is asked after the end, and every answer came before it.
        QVERIFY(!pollTimer()->isActive());
        // One signal, answer or failure, arrived per CID asked, so no status request was still in
        // flight at the end.
        QCOMPARE(int(statusAnswers.size() + statusFailures.size()), int(statusCidsAsked().size()));
        QCOMPARE(sentCount(u"/pin/remote/ls"_s), 120);
        QStringList remoteStatuses = statuses().filter(QRegularExpression(u"^Remote pin"_s));
        // The summary is the last line starting with "Remote pin".
        QCOMPARE(remoteStatuses.last(), summary);
    }

    // A service slower than the poll period is asked again only once it has answered.
    void slowServiceIsNotAskedTwice()
    {
        node->route(u"/pin/remote/add"_s, FakeKuboNode::json("{}"));
        // Status requests are held unanswered, so the service looks slower than any poll period.
        node->route(u"/pin/remote/ls"_s, FakeKuboNode::held());
        AddChoice choice;
        choice.paths = QStringList { file(u"a.txt"_s) };
        choice.wrap = false;
        choice.destination = u"remote"_s;
        choice.service = u"svc"_s;
        SeenBox result;
        runAdd(choice, &result);
        QTRY_VERIFY_WITH_TIMEOUT(result.seen, 20000);

        QTRY_COMPARE(node->heldCount(u"/pin/remote/ls"_s), 1);
        // At least five timer ticks pass while the first status request is held, yet only one
        // request has been sent.
        QSignalSpy ticks(pollTimer(), &QTimer::timeout);
        QTRY_VERIFY(ticks.size() >= 5);
        QCOMPARE(sentCount(u"/pin/remote/ls"_s), 1);

        FakeRemotePins service(u"svc"_s);
        service.set(fakeCid(u"a.txt"_s), u"pinned"_s);
        // The held request is answered as the service would answer it, with a.txt's CID pinned.
        node->releaseHeld(u"/pin/remote/ls"_s, service.answer(node->heldRequests().first()));
        QTRY_VERIFY(statuses().contains(u"Remote pin complete on 'svc': 1 pinned, 0 failed."_s));
        // Still one request, because the pinned answer ends the flow.
        QCOMPARE(sentCount(u"/pin/remote/ls"_s), 1);
    }

    // The node's reason for each failed remote pin is in the result box, which no longer calls
    // the add a success, and in the status log.
    void failedRemotePinSaysWhy_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("reason"); // after "Remote pin failed for <root>: "

        QTest::newRow("service cannot be reached")
            << false << unreachableService(u"Post"_s, u"http://127.0.0.1:9/psa/pins"_s);
        QTest::newRow("service holds the pin as failed") << true << u"the service reports it as failed."_s;
    }

    void failedRemotePinSaysWhy()
    {
        QFETCH(bool, reachable);
        QFETCH(QString, reason);

        const QString root = fakeCid(kRootName);
        FakeRemotePins service(u"svc"_s);
        service.set(root, u"failed"_s);
        // In the reachable row, the service takes the pin and reports it failed. In the other row,
        // both the add and the listing fail with connection-refused errors built by
        // unreachableService.
        if (reachable) {
            node->route(u"/pin/remote/add"_s, FakeKuboNode::json("{}"));
            node->route(u"/pin/remote/ls"_s,
                [service](const FakeKuboNode::Request& request) { return service.answer(request); });
        } else {
            node->route(u"/pin/remote/add"_s,
                FakeKuboNode::kuboError(unreachableService(u"Post"_s, u"http://127.0.0.1:9/psa/pins"_s)));
            const QString listing = u"http://127.0.0.1:9/psa/pins?cid=%1&limit=10&"
                                    "status=queued,pinning,pinned,failed"_s.arg(root);
            node->route(u"/pin/remote/ls"_s, FakeKuboNode::kuboError(unreachableService(u"Get"_s, listing)));
        }

        AddChoice choice;
        choice.paths = QStringList { file(u"a.txt"_s), file(u"b.txt"_s) };
        choice.destination = u"both"_s;
        choice.service = u"svc"_s;
        SeenBox result;
        // The ready check waits until the box text includes this line, because the box is updated
        // while it is open as the remote pin ends.
        const QString failure = u"Remote pin failed for %1: %2"_s.arg(root, reason);
        runAdd(choice, &result, u"OK"_s,
            [failure](const QMessageBox* box) { return box->text().contains(failure); });
        QTRY_VERIFY_WITH_TIMEOUT(result.seen, 20000);

        // Destination "both": the add is said to have succeeded locally, but 1 of 1 remote pins
        // failed, with the reason shown on the last line.
        QCOMPARE(result.text,
            u"Added to IPFS, but remote pinning failed for 1 of 1 CID(s).\n\nRoot CID:\n%1\n\n"
            "Remote pinning on 'svc': 0 pinned, 0 pending, 1 failed.\n%2"_s.arg(root, failure));
        QCOMPARE(result.icon, QMessageBox::Warning);
        QVERIFY2(statuses().contains(failure), qPrintable(statuses().join(u'\n')));
        QVERIFY(statuses().contains(u"Remote pin complete on 'svc': 0 pinned, 1 failed."_s));
        if (reachable)
            QCOMPARE(node->requestCount(u"/pin/remote/ls"_s), 1); // known at the first poll
    }

    void remotePinOfTheRoot_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("unpinLocal");

        QTest::newRow("local and remote") << u"both"_s << false;
        QTest::newRow("local and remote, then unpin locally") << u"both"_s << true;
        QTest::newRow("remote only") << u"remote"_s << true;
    }

    void remotePinOfTheRoot()
    {
        QFETCH(QString, destination);
        QFETCH(bool, unpinLocal);

        // The remote add is answered with an empty body, which the flow still takes as queued.
        node->route(u"/pin/remote/add"_s, FakeKuboNode::json(""));
        FakeRemotePins service(u"svc"_s);
        service.set(fakeCid(kRootName), u"pinned"_s);
        node->route(u"/pin/remote/ls"_s,
            [service](const FakeKuboNode::Request& request) { return service.answer(request); });
        // /cid/format fails; the root is a v1 CID, so the unpin in the rows that ask for it must
        // not depend on that call.
        node->route(u"/cid/format"_s, FakeKuboNode::kuboError(u"not a v0 CID"_s));
        node->route(u"/pin/rm"_s, removesWhatItIsAsked);

        AddChoice choice;
        choice.paths = QStringList { file(u"a.txt"_s), file(u"b.txt"_s) };
        choice.destination = destination;
        choice.service = u"svc"_s;
        choice.unpinLocal = unpinLocal;
        SeenBox result;
        runAdd(choice, &result);
        QTRY_VERIFY_WITH_TIMEOUT(result.seen, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            statuses().contains(u"Remote pin complete on 'svc': 1 pinned, 0 failed."_s), 20000);
        QTRY_COMPARE(notification(),
            unpinLocal ? u"Unpinned 1 CID(s). Refreshing list\u2026"_s
                       : u"Remote pin flow finished: 1 pinned, 0 failed."_s);
        // The status line counts the pinned, pending and failed CIDs at the poll that confirmed
        // the root.
        QVERIFY(statuses().contains(u"Remote pin status (svc): 1 pinned, 0 pending, 0 failed."_s));

        // Wrapped: the root alone goes to the service.
        const QString root = fakeCid(kRootName);
        QCOMPARE(argsSent(u"/pin/remote/add"_s), QStringList { root });
        // The upload is sent with pin=true in every row, including remote only.
        QCOMPARE(node->requests(u"/add"_s).first().queryValue(u"pin"_s), u"true"_s);
        if (unpinLocal) {
            QTRY_COMPARE(argsSent(u"/pin/rm"_s), QStringList { root });
        } else {
            // Without unpinning, neither a format nor a removal request is sent.
            QCOMPARE(sentCount(u"/cid/format"_s) + sentCount(u"/pin/rm"_s), 0);
        }
    }

    // The follow-up's pins are the node's that took the add: once the settings name another node,
    // that node is neither asked to pin them, nor asked about them, nor made to unpin its own.
    void remotePinFlowEndsWhenTheEndpointChanges()
    {
        const QStringList names { u"a.txt"_s, u"b.txt"_s, u"pinned.txt"_s, u"failed.txt"_s, u"stuck.txt"_s,
            u"refused.txt"_s };
        const QString confirmed = fakeCid(u"a.txt"_s);
        // Remote adds on the first node are held, so some are still waiting when the settings
        // change.
        node->route(u"/pin/remote/add"_s, FakeKuboNode::held());
        // The first node's service only ever confirms a.txt, so the other five stay pending.
        node->route(u"/pin/remote/ls"_s, [confirmed](const FakeKuboNode::Request& request) {
            FakeRemotePins service(u"svc"_s);
            service.set(confirmed, u"pinned"_s);
            return service.answer(request);
        });
        node->route(u"/pin/rm"_s, removesWhatItIsAsked);

        // The second node would accept every request and confirm every CID, so any request that
        // reached it would be counted below.
        FakeKuboNode other;
        QVERIFY(other.start());
        other.route(u"/pin/ls"_s, FakeKuboNode::streamed({}));
        other.route(u"/id"_s, FakeKuboNode::json("{\"ID\":\"12D3KooWOther\",\"AgentVersion\":\"kubo\"}"));
        other.route(u"/pin/remote/add"_s, FakeKuboNode::json("{}"));
        other.route(u"/pin/remote/ls"_s, [names](const FakeKuboNode::Request& request) {
            FakeRemotePins service(u"svc"_s);
            for (const QString& name : names)
                service.set(fakeCid(name), u"pinned"_s);
            return service.answer(request);
        });
        other.route(u"/pin/rm"_s, removesWhatItIsAsked);

        AddChoice choice;
        for (const QString& name : names)
            choice.paths.append(file(name));
        choice.wrap = false;
        choice.destination = u"both"_s;
        choice.service = u"svc"_s;
        choice.unpinLocal = true;
        SeenBox result;
        runAdd(choice, &result);
        QTRY_VERIFY_WITH_TIMEOUT(result.seen, 20000);
        // One pinned and five pending: the first poll saw only a.txt confirmed.
        QTRY_VERIFY(statuses().contains(u"Remote pin status (svc): 1 pinned, 5 pending, 0 failed."_s));
        QTRY_COMPARE(node->heldCount(u"/pin/remote/add"_s), 3); // three at once; three wait their turn

        // Pointing the settings at the other node's port ends the flow during this call, so the
        // checks below need no wait.
        changeSettings(window.get(), [&other](SettingsDialog* dialog) { dialog->setPort(other.port()); });
        QVERIFY(statuses().contains(u"Remote pin complete on 'svc': 1 pinned, 5 failed."_s));
        QVERIFY(statuses().contains(u"Local pins kept for 1 remotely pinned CID(s): the node's address "
                                    "changed before they were removed."_s));
        const QString unconfirmed = fakeCid(u"b.txt"_s);
        QVERIFY(statuses().contains(u"Remote pin failed for %1: the node's address changed before the "
                                    "service reported it pinned."_s.arg(unconfirmed)));

        // The previous node answers what it was asked; nothing more goes anywhere.
        node->releaseHeld(u"/pin/remote/add"_s, FakeKuboNode::json("{}"));
        QTRY_VERIFY(other.requestCount(u"/pin/ls"_s) >= 2); // the window now loads from the new node
        QTest::qWait(200); // many poll periods
        // The first node still has only its three original remote adds, even after they are
        // answered.
        QCOMPARE(node->requestCount(u"/pin/remote/add"_s), 3);
        QCOMPARE(other.requestCount(u"/pin/remote/add"_s), 0);
        QCOMPARE(other.requestCount(u"/pin/remote/ls"_s), 0);
        QCOMPARE(other.requestCount(u"/pin/rm"_s) + node->requestCount(u"/pin/rm"_s), 0);
        QVERIFY(!pollTimer()->isActive());
        QVERIFY(statuses().filter(u"Remote pin queued"_s).isEmpty());
        window.reset(); // before the other node goes
    }

    // Wrapping off, a folder and two files: every entry goes to the service, but locally only the
    // pins the add made go. A file inside the folder pinned before on its own, and a file at the top
    // level pinned before, keep theirs, and the flow's last words count them; a file pinned before as
    // CIDv0 keeps that pin, and loses only the CIDv1 pin the add made of the same block.
    void remoteOnlyUnpinsLocallyWhatTheAddPinned()
    {
        // Builds the album folder with two files: kept.txt, pinned on its own before the add, and
        // new.txt, which is not.
        QVERIFY(QDir(dir.path()).mkpath(u"album"_s));
        for (const char* name : { "album/kept.txt", "album/new.txt" }) {
            QFile f(file(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(name);
        }
        const QString folder = fakeCid(u"album"_s);
        const QString inside = fakeCid(u"album/kept.txt"_s);
        const QString fresh = fakeCid(u"album/new.txt"_s);
        const QString top = fakeCid(u"a.txt"_s);
        const QString other = fakeCid(u"b.txt"_s);
        // Version 0 gives b.txt's CIDv0, a different CID for the same block than its CIDv1.
        const QString otherV0 = FakePinStore::nodeCid(u"b.txt"_s, 0);
        FakePinStore store;
        store.pin(store.addNode(u"album/kept.txt"_s, 1), u"recursive"_s, u"kept on its own"_s);
        store.pin(store.addNode(u"a.txt"_s, 1), u"direct"_s);
        store.pin(store.addNode(u"b.txt"_s, 0));
        // The store answers on the fake node, and addPinningInto pins into the same store, so pins
        // from before and pins made by the add share one record.
        store.serve(*node);
        node->route(u"/dag/stat"_s, FakeKuboNode::json("{\"TotalSize\":7}"));
        node->route(u"/files/stat"_s, FakeKuboNode::json("{\"Type\":\"file\"}"));
        node->route(u"/add"_s, addPinningInto(&store));
        node->route(u"/pin/remote/add"_s, FakeKuboNode::json("{}"));
        FakeRemotePins service(u"svc"_s);
        for (const QString& cid : { folder, inside, fresh, top, other })
            service.set(cid, u"pinned"_s);
        node->route(u"/pin/remote/ls"_s,
            [service](const FakeKuboNode::Request& request) { return service.answer(request); });
        // Removals are held, so each one can be checked and answered one at a time.
        node->route(u"/pin/rm"_s, FakeKuboNode::held());

        AddChoice choice;
        choice.paths = QStringList { file(u"album"_s), file(u"a.txt"_s), file(u"b.txt"_s) };
        choice.wrap = false;
        choice.destination = u"remote"_s;
        choice.service = u"svc"_s;
        choice.unpinLocal = true;
        SeenBox result;
        runAdd(choice, &result);
        QTRY_VERIFY_WITH_TIMEOUT(result.seen, 20000);
        // All five entries pinned remotely; two are kept locally, kept.txt and a.txt, which were
        // pinned before the add.
        QTRY_VERIFY_WITH_TIMEOUT(
            statuses().contains(
                u"Remote pin complete on 'svc': 5 pinned, 0 failed, 2 kept pinned locally."_s),
            20000);
        const QStringList queued = argsSent(u"/pin/remote/add"_s);
        QCOMPARE(QSet<QString>(queued.cbegin(), queued.cend()),
            QSet<QString>({ folder, inside, fresh, top, other }));

        // The removals wait until the banner has been read.
        QTRY_VERIFY(node->heldCount(u"/pin/rm"_s) > 0);
        QCOMPARE(notification(), u"Remote pin flow finished: 5 pinned, 0 failed, 2 kept pinned locally."_s);
        QStringList removed;
        // Releases one held removal at a time, answered with what store.pinRm returns, until two
        // CIDs have been asked for. The loop stops early if a check has already failed.
        while (removed.size() < 2 && !QTest::currentTestFailed()) {
            QTRY_VERIFY(node->heldCount(u"/pin/rm"_s) > 0);
            const FakeKuboNode::Request removal = node->heldRequests(u"/pin/rm"_s).first();
            removed += removal.queryValues(u"arg"_s);
            node->releaseHeld(u"/pin/rm"_s, store.pinRm(removal), 1);
        }
        removed.sort();
        QStringList expected { folder, other };
        expected.sort();
        // Only the folder and b.txt's CIDv1 are removed, the top-level pins the add made.
        QCOMPARE(removed, expected);
        QTRY_COMPARE(notification(), u"Unpinned 2 CID(s). Refreshing list\u2026"_s);
        QVERIFY(!store.isPinned(folder));
        QVERIFY(!store.isPinned(other));
        // The CIDv0 pin survives. fresh was never pinned, because addPinningInto pins nothing
        // inside a folder.
        QVERIFY(store.isPinned(otherV0));
        QVERIFY(store.isPinned(inside));
        QVERIFY(store.isPinned(top));
        QVERIFY(!store.isPinned(fresh));
    }

    void anAddThatUnpinsLaterWaitsForTheNodesPins_data()
    {
        QTest::addColumn<bool>("listingFails");
        QTest::newRow("the node cannot list its pins") << true;
        QTest::newRow("cancelled while the node lists its pins") << false;
    }

    // Which pins an add makes is told by the pins held before it: the upload waits for their list,
    // and when the list fails or the add is cancelled meanwhile, nothing is uploaded.
    void anAddThatUnpinsLaterWaitsForTheNodesPins()
    {
        QFETCH(bool, listingFails);
        // The window's own loads ask for names; the add's listing does not.
        node->route(u"/pin/ls"_s, [listingFails](const FakeKuboNode::Request& request) {
            if (request.queryKeys().contains(u"names"_s) || !request.queryValues(u"arg"_s).isEmpty())
                return pinsTheAddMade(request);
            return listingFails ? FakeKuboNode::kuboError(u"repo locked"_s) : FakeKuboNode::held();
        });
        AddChoice choice;
        choice.paths = QStringList { file(u"a.txt"_s) };
        choice.destination = u"remote"_s;
        choice.service = u"svc"_s;
        choice.unpinLocal = true;
        if (listingFails) {
            SeenBox failure;
            runAdd(choice, &failure);
            QTRY_VERIFY_WITH_TIMEOUT(failure.seen, 20000);
            QCOMPARE(failure.title, u"Add to IPFS failed"_s);
            // The failure comes before any upload, with the node's error appended.
            QCOMPARE(failure.text, u"Add not started. Could not list the node's pins: repo locked"_s);
        } else {
            ModalDialogDriver::answerNext([choice](QWidget* modal) {
                auto* dialog = qobject_cast<AddToIpfsDialog*>(modal);
                QVERIFY(dialog);
                fillAddDialog(dialog, choice);
            });
            addButton()->click();
            // The test waits until two bare listings are held before cancelling.
            QTRY_COMPARE_WITH_TIMEOUT(node->heldCount(u"/pin/ls"_s), 2, 20000);
            QVERIFY(progress() && progress()->isVisible());
            progress()->findChild<QPushButton*>()->click();
            QVERIFY(statuses().contains(u"Add cancelled."_s));
            QTRY_COMPARE(node->heldCount(u"/pin/ls"_s), 0); // the listings' connections are closed
            QTest::qWait(100);
        }
        verifyIdle();
        QVERIFY(!QApplication::activeModalWidget());
        // Neither the window's log nor the node shows an /add, so nothing was uploaded in either
        // row.
        QCOMPARE(sentCount(u"/add"_s), 0);
        QCOMPARE(node->requestCount(u"/add"_s), 0);
    }

    void remotePinSkippedWithoutCid()
    {
        // The reply holds only a blank line, so there are no entries and no CID.
        node->route(u"/add"_s, FakeKuboNode::streamed({ "\n" }));
        AddChoice choice;
        choice.paths = QStringList { file(u"a.txt"_s) };
        choice.destination = u"remote"_s;
        choice.service = u"svc"_s;
        SeenBox result;
        runAdd(choice, &result);
        QTRY_VERIFY_WITH_TIMEOUT(result.seen, 20000);
        QCOMPARE(result.text, u"Add operation completed successfully.\n\nReturned objects: 0"_s);
        QCOMPARE(result.buttons, QStringList { u"OK"_s }); // nothing to copy or export
        // The remote pin is skipped with a banner, and no request goes to the service.
        QCOMPARE(notification(), u"\u26A0  Remote pin skipped: no CID returned from add."_s);
        QCOMPARE(node->requestCount(u"/pin/remote/add"_s), 0);
    }
};

// Defines main(), which creates the application object and runs every private slot. The moc
// include supplies the meta-object code for a Q_OBJECT class defined in this .cpp file.
QTEST_MAIN(TestAddFlow)
#include "tst_addflow.moc"
