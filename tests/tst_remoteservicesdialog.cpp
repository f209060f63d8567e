/*
 * Tests the remote pinning services dialog by driving it against a fake Kubo node that answers the
 * list, add and remove service commands. Each test builds a fresh Window fixture through
 * makeWindow. The fixture starts the node, routes the three commands and points the IpfsClient at
 * it; open() then creates the dialog and a spy on its status-bar signal. The list route can hold
 * requests, so a test can look at the busy state and release a chosen reply later; a request with
 * a name query counts as a test of one service, any other as a plain listing. Message boxes are
 * answered by a polling BoxAnswerer from a queue filled before each action, and cleanup fails the
 * test if any box came without an answer.
 */
#include <QtTest>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

#include "appsettings.h"
#include "displaytext.h"
#include "fakekubonode.h"
#include "ipfsclient.h"
#include "remoteservicesdialog.h"

using namespace Qt::StringLiterals;

namespace {

// The three node commands the fake node routes; tests count, hold and release requests by these
// paths.
const QString kList = u"/pin/remote/service/ls"_s;
const QString kAdd = u"/pin/remote/service/add"_s;
const QString kRemove = u"/pin/remote/service/rm"_s;

// What a message box showed before the test answered it.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // Records only whether any default button was set, so a test can require that a question has
    // none.
    bool hasDefaultButton = false;
};

// Answers every modal message box with the next answer queued before the action. A box nobody
// expected is recorded and closed, so that it can never block the test.
class BoxAnswerer : public QObject
{
public:
    // Polls every 10 ms because a modal box runs its own event loop inside the click that opened
    // it; the timer keeps firing in that loop, so the answer arrives while the click call is still
    // blocked.
    BoxAnswerer()
    {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, &BoxAnswerer::poll);
        timer.start();
    }

    // Answers are used first in, first out, one per box, and must be queued before the action; a
    // remove that asks and then reports needs Yes, then Ok.
    void expect(QMessageBox::StandardButton answer) { answers.append(answer); }

    // seen gets every box, answered or not; unexpected gets only the texts of boxes that had no
    // usable answer.
    QList<SeenBox> seen;
    QStringList unexpected;

private:
    void poll()
    {
        // Only the active modal widget is examined, so a box shown without being modal is never
        // recorded.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        seen.append({ box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
            box->defaultButton() != nullptr });
        // takeFirst uses up the answer even when the box lacks that button; the button is then
        // null and the box counts as unexpected. For example, Yes queued for an Ok-only box is
        // lost and that box is recorded.
        QAbstractButton* button = answers.isEmpty() ? nullptr : box->button(answers.takeFirst());
        if (!button) {
            unexpected << box->text();
            // Rejecting closes the box so its exec returns and the test goes on instead of
            // hanging; cleanup fails later on the recorded text.
            box->reject();
            return;
        }
        button->click();
    }

    QTimer timer;
    QList<QMessageBox::StandardButton> answers;
};

} // namespace

// The remote pinning services window against the fake node.
class TestRemoteServicesDialog : public QObject
{
    Q_OBJECT

    struct Window {
        // Members are destroyed in reverse order, so the node outlives the client, and the
        // destructor body deletes the dialog before either.
        FakeKuboNode node;
        IpfsClient client;
        // The reply the list route serves while not held; tests replace it before open() or before
        // a refresh to change what the next listing returns.
        QByteArray listing = R"({"RemoteServices":[]})";
        bool holdTests = false; // hold listings filtered by name (tests) until released
        bool holdListings = false; // hold unfiltered listings
        // Created only by open() and deleted by the destructor; the find helpers dereference it,
        // so they work only after open().
        RemoteServicesDialog* dialog = nullptr;
        // Created right after the dialog and before it is shown, so it records the messages of the
        // first listing onward; each entry's first argument is the status-bar text.
        QSignalSpy* statusBar = nullptr;
        // Polling starts with the Window, so boxes are answered from the first open() on.
        BoxAnswerer boxes;

        Window()
        {
            node.start();
            node.route(kList, [this](const FakeKuboNode::Request& request) {
                // The held flags freeze the two kinds of listing independently. With holdTests
                // set, a Test click stays pending while an unnamed listing still answers at once.
                const bool isTest = !request.queryValue(u"name"_s).isEmpty();
                if ((isTest && holdTests) || (!isTest && holdListings))
                    return FakeKuboNode::held();
                // The lambda captures this and reads listing at request time, so changing listing
                // later changes the next reply.
                return FakeKuboNode::json(listing);
            });
            // Add and remove succeed with an empty object unless a test routes them again, as
            // answersOfTheNode does.
            node.route(kAdd, FakeKuboNode::json("{}"));
            node.route(kRemove, FakeKuboNode::json("{}"));
            // Set before any dialog exists, so the first listing of open() goes to this node.
            client.setEndpoint(node.host(), node.port());
        }
        ~Window()
        {
            // The spy is deleted before the dialog it watches.
            delete statusBar;
            delete dialog;
        }
        // Opens the window and waits for its first listing.
        void open()
        {
            // No parent is given; the Window owns the dialog through this raw pointer.
            dialog = new RemoteServicesDialog(&client, nullptr);
            statusBar = new QSignalSpy(dialog, &RemoteServicesDialog::statusMessageRequested);
            dialog->show();
            // With listings held, the first listing never returns, so waiting for not-busy would
            // time out; such tests release the listing themselves.
            if (!holdListings)
                QTRY_VERIFY(!busy());
        }
        template <typename T> T* find(const QString& name) const { return dialog->findChild<T*>(name); }
        QListWidget* list() const { return find<QListWidget>(u"serviceList"_s); }
        QLineEdit* nickname() const { return find<QLineEdit>(u"nicknameEdit"_s); }
        QLineEdit* endpoint() const { return find<QLineEdit>(u"endpointEdit"_s); }
        QLineEdit* token() const { return find<QLineEdit>(u"tokenEdit"_s); }
        QLabel* status() const { return find<QLabel>(u"statusLabel"_s); }
        QPushButton* button(const QString& name) const { return find<QPushButton>(name); }
        // Relies on Refresh being disabled exactly while a request is outstanding;
        // busyDisablesEverythingButClose checks it together with the other controls.
        bool busy() const { return !button(u"refreshButton"_s)->isEnabled(); }
        QStringList rows() const
        {
            QStringList texts;
            // Texts in display order; a service with an endpoint shows as its name, two spaces and
            // the endpoint in parentheses.
            for (int row = 0; row < list()->count(); ++row)
                texts << list()->item(row)->text();
            return texts;
        }
        QStringList statusBarTexts() const
        {
            QStringList texts;
            // Each spy entry is the argument list of one emission.
            for (const QList<QVariant>& args : *statusBar)
                texts << args.first().toString();
            return texts;
        }
        void fill(const QString& nick, const QString& end, const QString& tok) const
        {
            // An empty QString clears a field, so fill can also blank any of the three.
            nickname()->setText(nick);
            endpoint()->setText(end);
            token()->setText(tok);
        }
    };

    // One fixture per test function or data row; makeWindow replaces it and cleanup resets it, so
    // no node or dialog carries over into the next row.
    std::unique_ptr<Window> current;
    Window& makeWindow()
    {
        current = std::make_unique<Window>();
        return *current;
    }

private slots:
    // Turned on once before any test, so QStandardPaths gives test locations for the whole run.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Each test row starts from empty settings.
    void init() { appSettings().clear(); }
    void cleanup()
    {
        // The list is copied before reset destroys the Window and its answerer; verifying after
        // the reset means a failing check still tears the fixture down.
        const QStringList unexpected = current ? current->boxes.unexpected : QStringList();
        current.reset();
        QVERIFY2(unexpected.isEmpty(), qPrintable(u"unexpected message box: "_s + unexpected.join(u"; "_s)));
    }

    void opensWithAListing();
    void aListingKeepsTheChosenService_data();
    void aListingKeepsTheChosenService();
    void emptyListingKeepsTheForm();
    void enablingRule_data();
    void enablingRule();
    void busyDisablesEverythingButClose();
    void saveSendsTrimmedFieldsAndRefreshes();
    void answersOfTheNode_data();
    void answersOfTheNode();
    void failedListingShowsNoBox();
    void removeAsksWithoutDefaultAndActsOnTheTypedName();
    void missingInputIsAnsweredWithABox_data();
    void missingInputIsAnsweredWithABox();
    void foreignListingEndsTheWaitEarly();
    void anotherNodeListsItsOwnServices();
    void aSwitchOfNodeClearsTheForm();
};

void TestRemoteServicesDialog::opensWithAListing()
{
    Window& window = makeWindow();
    // Holds the first listing so the loading state can be checked before any reply.
    window.holdListings = true;
    window.open();
    QCOMPARE(window.dialog->windowTitle(), u"Remote pinning services"_s);
    QCOMPARE(window.status()->text(), u"Loading remote services from Kubo..."_s);
    QVERIFY(window.busy());
    QTRY_COMPARE(window.node.heldCount(kList), 1);
    // The listing asks with stat=false and no other query item.
    QCOMPARE(window.node.heldRequests(kList).first().query,
        (QList<QPair<QString, QString>> { { u"stat"_s, u"false"_s } }));

    // The second service has no ApiEndpoint, so its row is just its name and picking it empties
    // the endpoint field.
    window.node.releaseHeld(kList,
        FakeKuboNode::json(
            R"({"RemoteServices":[{"Service":"pinata","ApiEndpoint":"https://api.example/psa"},)"
            R"({"Service":"bare"}]})"));
    QTRY_VERIFY(!window.busy());
    QCOMPARE(window.rows(), (QStringList { u"pinata  (https://api.example/psa)"_s, u"bare"_s }));
    QCOMPARE(window.list()->currentRow(), 0);
    QCOMPARE(window.nickname()->text(), u"pinata"_s);
    QCOMPARE(window.endpoint()->text(), u"https://api.example/psa"_s);
    QCOMPARE(window.status()->text(), u"Loaded 2 remote service(s)."_s);
    QCOMPARE(window.statusBarTexts(), (QStringList { u"Loaded 2 remote service(s)"_s }));
    QCOMPARE(window.token()->echoMode(), QLineEdit::Password);

    // Picking the row without endpoint fills the form from it.
    window.token()->setText(u"typed"_s);
    window.list()->setCurrentRow(1);
    QCOMPARE(window.nickname()->text(), u"bare"_s);
    QCOMPARE(window.endpoint()->text(), QString());
    QCOMPARE(window.token()->text(), QString());
}

void TestRemoteServicesDialog::aListingKeepsTheChosenService_data()
{
    // ownRefresh picks whether the window's Refresh or a bare client fetch asks for the listing;
    // the other columns are the row and form expected afterwards.
    QTest::addColumn<bool>("ownRefresh");
    QTest::addColumn<QByteArray>("nextListing");
    QTest::addColumn<int>("currentRow");
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("token");

    // Another service now comes first: the rows move under the chosen one.
    const QByteArray moved = R"({"RemoteServices":[{"Service":"aardvark","ApiEndpoint":"https://z"},)"
                             R"({"Service":"alpha","ApiEndpoint":"https://a"},)"
                             R"({"Service":"charlie","ApiEndpoint":"https://c"}]})";
    QTest::newRow("its own Refresh") << true << moved << 2 << u"charlie"_s << u"https://c"_s << u"typing"_s;
    QTest::newRow("a listing another window asked for")
        << false << moved << 2 << u"charlie"_s << u"https://c"_s << u"typing"_s;
    // With charlie gone the selection falls to row 0, and the form takes aardvark with the token
    // cleared.
    QTest::newRow("the chosen service is gone")
        << false
        << QByteArray(R"({"RemoteServices":[{"Service":"aardvark","ApiEndpoint":"https://z"},)"
                      R"({"Service":"alpha","ApiEndpoint":"https://a"}]})")
        << 0 << u"aardvark"_s << u"https://z"_s << QString();
}

// Whoever asked for a listing, the chosen service stays chosen while it is listed, and the form
// keeps it and the token being typed: Remove then removes that service and no other.
void TestRemoteServicesDialog::aListingKeepsTheChosenService()
{
    QFETCH(bool, ownRefresh);
    QFETCH(QByteArray, nextListing);
    QFETCH(int, currentRow);
    QFETCH(QString, nickname);
    QFETCH(QString, endpoint);
    QFETCH(QString, token);
    Window& window = makeWindow();
    window.listing = R"({"RemoteServices":[{"Service":"alpha","ApiEndpoint":"https://a"},)"
                     R"({"Service":"bravo"},{"Service":"charlie","ApiEndpoint":"https://c"}]})";
    window.open();
    QCOMPARE(window.nickname()->text(), u"alpha"_s);
    // Chooses charlie, then types a token that must outlast the listing.
    window.list()->setCurrentRow(2);
    window.token()->setText(u"typing"_s);

    window.listing = nextListing;
    if (ownRefresh)
        window.button(u"refreshButton"_s)->click();
    else
        window.client.fetchRemoteServices(false, QString());
    // Waits on the first row and not on busy, because when the dialog did not ask it may never
    // become busy and the busy check would pass at once.
    QTRY_COMPARE(window.rows().value(0), u"aardvark  (https://z)"_s);
    QTRY_VERIFY(!window.busy());
    QCOMPARE(window.list()->currentRow(), currentRow);
    QCOMPARE(window.nickname()->text(), nickname);
    QCOMPARE(window.endpoint()->text(), endpoint);
    QCOMPARE(window.token()->text(), token);

    // Only Yes is queued: a successful remove shows no box, or cleanup would report it.
    window.boxes.expect(QMessageBox::Yes);
    window.button(u"removeButton"_s)->click();
    QTRY_COMPARE(window.node.requestCount(kRemove), 1);
    // The argument is the form's nickname, so this shows which service the form followed.
    QCOMPARE(window.node.requests(kRemove).first().queryValues(u"arg"_s), QStringList { nickname });
}

void TestRemoteServicesDialog::emptyListingKeepsTheForm()
{
    Window& window = makeWindow();
    // Fields are filled while the first listing is held, so the empty reply arrives after the
    // typing.
    window.holdListings = true;
    window.open();
    QTRY_COMPARE(window.node.heldCount(kList), 1);
    window.fill(u"kept"_s, u"https://kept"_s, u"tok"_s);
    window.node.releaseHeld(kList, FakeKuboNode::json(R"({"RemoteServices":[]})"));
    QTRY_VERIFY(!window.busy());
    QCOMPARE(window.rows(), QStringList());
    QCOMPARE(window.nickname()->text(), u"kept"_s);
    QCOMPARE(window.endpoint()->text(), u"https://kept"_s);
    QCOMPARE(window.token()->text(), u"tok"_s);
    QCOMPARE(window.status()->text(), u"Loaded 0 remote service(s)."_s);
}

void TestRemoteServicesDialog::enablingRule_data()
{
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("testAndRemove");
    QTest::newRow("all three") << u"p"_s << u"https://e"_s << u"t"_s << true << true;
    QTest::newRow("blank token") << u"p"_s << u"https://e"_s << u"   "_s << false << true;
    QTest::newRow("blank endpoint") << u"p"_s << u"\t"_s << u"t"_s << false << true;
    QTest::newRow("nickname alone") << u"p"_s << QString() << QString() << false << true;
    QTest::newRow("blank nickname") << u"  "_s << u"https://e"_s << u"t"_s << false << false;
    QTest::newRow("nothing") << QString() << QString() << QString() << false << false;
}

void TestRemoteServicesDialog::enablingRule()
{
    QFETCH(QString, nickname);
    QFETCH(QString, endpoint);
    QFETCH(QString, token);
    QFETCH(bool, save);
    QFETCH(bool, testAndRemove);
    Window& window = makeWindow();
    window.open();
    window.fill(nickname, endpoint, token);
    QCOMPARE(window.button(u"saveButton"_s)->isEnabled(), save);
    QCOMPARE(window.button(u"testButton"_s)->isEnabled(), testAndRemove);
    QCOMPARE(window.button(u"removeButton"_s)->isEnabled(), testAndRemove);
}

void TestRemoteServicesDialog::busyDisablesEverythingButClose()
{
    Window& window = makeWindow();
    window.open();
    window.fill(u"p"_s, u"https://e"_s, u"t"_s);
    // Holding tests leaves the Test request pending, so the busy state can be inspected.
    window.holdTests = true;
    window.button(u"testButton"_s)->click();
    QCOMPARE(window.status()->text(), u"Testing service 'p'..."_s);
    QCOMPARE(window.statusBarTexts().last(), u"Testing remote service 'p'..."_s);

    for (QWidget* widget : std::initializer_list<QWidget*> {
             window.list(), window.nickname(), window.endpoint(), window.token() })
        QVERIFY(!widget->isEnabled());
    for (const QString& name : { u"refreshButton"_s, u"saveButton"_s, u"testButton"_s, u"removeButton"_s })
        QVERIFY2(!window.button(name)->isEnabled(), qPrintable(name));
    auto* close = window.dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close);
    QVERIFY(close->isEnabled());

    // Close stays usable while busy and hides the dialog with the request still held; the Window
    // destructor deletes it later.
    close->click();
    QVERIFY(!window.dialog->isVisible());
}

void TestRemoteServicesDialog::saveSendsTrimmedFieldsAndRefreshes()
{
    Window& window = makeWindow();
    window.open();
    // Spaces around each field are trimmed before sending, so " pinata " goes out as "pinata".
    window.fill(u" pinata "_s, u" https://api.example/psa "_s, u" tok "_s);
    // Drops the messages of the first listing so the later comparison sees only the save and its
    // refresh.
    window.statusBar->clear();
    // Holds the refresh that follows the save, so the state between the save and the new listing
    // is visible.
    window.holdListings = true;

    window.button(u"saveButton"_s)->click();
    QCOMPARE(window.status()->text(), u"Saving service 'pinata' to Kubo..."_s);
    QTRY_COMPARE(window.node.requestCount(kAdd), 1);
    // The add command carries nickname, endpoint and token as three arg values in that order.
    QCOMPARE(window.node.requests(kAdd).first().queryValues(u"arg"_s),
        (QStringList { u"pinata"_s, u"https://api.example/psa"_s, u"tok"_s }));

    // Saved: the token is gone and a new listing keeps the window busy until it arrives.
    QTRY_COMPARE(window.node.heldCount(kList), 1);
    QCOMPARE(window.token()->text(), QString());
    QVERIFY(window.busy());
    QCOMPARE(window.statusBarTexts(),
        (QStringList { u"Saving remote service 'pinata'..."_s, u"Saved remote service 'pinata'"_s,
            u"Loading remote services..."_s }));

    window.node.releaseHeld(kList, FakeKuboNode::json(R"({"RemoteServices":[{"Service":"pinata"}]})"));
    QTRY_VERIFY(!window.busy());
    QCOMPARE(window.rows(), QStringList { u"pinata"_s });
}

void TestRemoteServicesDialog::answersOfTheNode_data()
{
    // command names the route whose reply is replaced; test rows use the list route, which the
    // Test button queries with a name.
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("statusBar");

    QTest::newRow("save refused") << u"saveButton"_s << kAdd << QByteArray(R"({"Error":"service exists"})")
                                  << int(QMessageBox::Warning)
                                  << u"Failed to add remote service 'pinata': service exists"_s
                                  << u"Failed to add remote service 'pinata': service exists"_s;
    QTest::newRow("remove refused") << u"removeButton"_s << kRemove << QByteArray(R"({"Error":"not found"})")
                                    << int(QMessageBox::Warning)
                                    << u"Failed to remove remote service 'pinata': not found"_s
                                    << u"Failed to remove remote service 'pinata': not found"_s;
    QTest::newRow("test passed") << u"testButton"_s << kList
                                 << QByteArray(R"({"RemoteServices":[{"Service":"pinata"}]})")
                                 << int(QMessageBox::Information)
                                 << u"Service 'pinata' is configured and reachable."_s
                                 << u"Remote service 'pinata' test passed"_s;
    QTest::newRow("test failed") << u"testButton"_s << kList << QByteArray(R"({"RemoteServices":[]})")
                                 << int(QMessageBox::Warning)
                                 << u"Service 'pinata' was not returned by Kubo."_s
                                 << u"Remote service 'pinata' test failed"_s;
    // Listed is not enough: the node's own check of the service decides.
    QTest::newRow("test of a listed but unusable service")
        << u"testButton"_s << kList
        << QByteArray(R"({"RemoteServices":[{"Service":"pinata","Stat":{"Status":"invalid"}}]})")
        << int(QMessageBox::Warning)
        << u"Service 'pinata' is configured, but Kubo could not use it: the service could not be reached or refused the access token."_s
        << u"Remote service 'pinata' test failed"_s;
}

void TestRemoteServicesDialog::answersOfTheNode()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, command);
    QFETCH(QByteArray, reply);
    QFETCH(int, icon);
    QFETCH(QString, message);
    QFETCH(QString, statusBar);

    Window& window = makeWindow();
    window.open();
    // The list route reads listing at request time, so this becomes the reply to the Test click's
    // named listing.
    window.listing = reply; // the test answer, for the list route
    if (command != kList)
        window.node.route(command, FakeKuboNode::json(reply));
    window.fill(u"pinata"_s, u"https://e"_s, u"tok"_s);

    // Remove asks first, so it shows two boxes: Yes answers the question and Ok the result.
    const bool removing = buttonName == u"removeButton";
    if (removing)
        window.boxes.expect(QMessageBox::Yes);
    window.boxes.expect(QMessageBox::Ok);
    window.button(buttonName)->click();
    QTRY_COMPARE(window.boxes.seen.size(), removing ? 2 : 1);
    const SeenBox box = window.boxes.seen.last();
    QCOMPARE(box.title, u"Remote services"_s);
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(box.text, message);
    QTRY_VERIFY(!window.busy());
    QCOMPARE(window.status()->text(), message);
    // Warnings style the status label with errorTextStyle(); an information result leaves the
    // style sheet empty.
    QCOMPARE(window.status()->styleSheet(), icon == QMessageBox::Warning ? errorTextStyle() : QString());
    QCOMPARE(window.statusBarTexts().last(), statusBar);
    // A failure keeps what the user typed, the token included.
    QCOMPARE(window.token()->text(), u"tok"_s);
}

void TestRemoteServicesDialog::failedListingShowsNoBox()
{
    Window& window = makeWindow();
    // A bare array where an object is expected makes the first listing fail as invalid JSON.
    window.listing = "[]";
    window.open();
    const QString message = u"Remote service request failed: invalid JSON response."_s;
    QCOMPARE(window.status()->text(), message);
    QCOMPARE(window.status()->styleSheet(), errorTextStyle());
    QCOMPARE(window.statusBarTexts(), QStringList { message });
    // A failed listing reports only in the label and the status bar; no answer was queued, so a
    // box would also fail cleanup.
    QVERIFY(window.boxes.seen.isEmpty());
}

void TestRemoteServicesDialog::removeAsksWithoutDefaultAndActsOnTheTypedName()
{
    Window& window = makeWindow();
    window.listing = R"({"RemoteServices":[{"Service":"listed"}]})";
    window.open();
    QCOMPARE(window.list()->currentRow(), 0);
    // The typed name differs from the selected row "listed" and has spaces, to show that Remove
    // takes the trimmed text of the field.
    window.nickname()->setText(u" typed "_s);

    // No: nothing is sent.
    window.boxes.expect(QMessageBox::No);
    window.button(u"removeButton"_s)->click();
    // The box is answered inside the click's nested event loop, so seen can be checked without
    // waiting.
    QCOMPARE(window.boxes.seen.size(), 1);
    const SeenBox question = window.boxes.seen.first();
    QCOMPARE(question.title, u"Remove remote service"_s);
    QCOMPARE(question.text, u"Remove service 'typed' from Kubo configuration?"_s);
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(!question.hasDefaultButton);
    QVERIFY(!window.busy());
    QCOMPARE(window.node.requestCount(kRemove), 0);

    // Yes: the typed nickname goes, not the selected row; the listing follows.
    window.statusBar->clear();
    window.boxes.expect(QMessageBox::Yes);
    window.button(u"removeButton"_s)->click();
    QCOMPARE(window.boxes.seen.size(), 2);
    QTRY_COMPARE(window.node.requestCount(kRemove), 1);
    QCOMPARE(window.node.requests(kRemove).first().queryValues(u"arg"_s), QStringList { u"typed"_s });
    // Two listings: the one from opening plus the one that follows the remove.
    QTRY_COMPARE(window.node.requestCount(kList), 2);
    QTRY_VERIFY(!window.busy());
    QCOMPARE(window.statusBarTexts(),
        (QStringList { u"Removing remote service 'typed'..."_s, u"Removed remote service 'typed'"_s,
            u"Loading remote services..."_s, u"Loaded 1 remote service(s)"_s }));
}

void TestRemoteServicesDialog::missingInputIsAnsweredWithABox_data()
{
    // Save is disabled for these inputs; the slots still guard themselves.
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("message");
    QTest::newRow("save") << QByteArray("onAddOrUpdateClicked")
                          << u"Service nickname, API endpoint, and access token are required."_s;
    QTest::newRow("test") << QByteArray("onTestClicked") << u"Select or enter a service nickname to test."_s;
    QTest::newRow("remove") << QByteArray("onRemoveClicked")
                            << u"Select or enter a service nickname to remove."_s;
}

void TestRemoteServicesDialog::missingInputIsAnsweredWithABox()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, message);
    Window& window = makeWindow();
    window.open();
    // A blank nickname and token with an endpoint fail each slot's guard.
    window.fill(u"  "_s, u"https://e"_s, u" "_s);
    // Forgets the first listing's request so the last check proves the guards sent nothing.
    window.node.clearRequests();

    window.boxes.expect(QMessageBox::Ok);
    // invokeMethod returns false when no invokable member has that name, so a renamed slot fails
    // here.
    QVERIFY(QMetaObject::invokeMethod(window.dialog, slot.constData()));
    QCOMPARE(window.boxes.seen.size(), 1);
    QCOMPARE(window.boxes.seen.first().title, u"Remote services"_s);
    QCOMPARE(window.boxes.seen.first().icon, QMessageBox::Information);
    QCOMPARE(window.boxes.seen.first().text, message);
    QVERIFY(!window.busy());
    QVERIFY(window.node.requests().isEmpty());
}

void TestRemoteServicesDialog::foreignListingEndsTheWaitEarly()
{
    Window& window = makeWindow();
    window.open();
    // A nickname alone is enough to enable Test.
    window.fill(u"p"_s, QString(), QString());
    window.holdTests = true;
    window.button(u"testButton"_s)->click();
    QVERIFY(window.busy());
    QTRY_COMPARE(window.node.heldCount(kList), 1);

    // Another window (such as the add dialog) lists the services: answers are not tagged.
    window.client.fetchRemoteServices(false, QString());
    QTRY_VERIFY(!window.busy());
    QCOMPARE(window.status()->text(), u"Loaded 0 remote service(s)."_s);
}

// Once the settings name another node, the window lists that node's services; the previous node's
// list, even one that answers late, is not shown for it.
void TestRemoteServicesDialog::anotherNodeListsItsOwnServices()
{
    Window& window = makeWindow();
    window.listing = R"({"RemoteServices":[{"Service":"pinata","ApiEndpoint":"https://a"}]})";
    window.open();
    // Holds a refresh on the first node so its reply can arrive after the switch.
    window.holdListings = true;
    window.button(u"refreshButton"_s)->click();
    QTRY_COMPARE(window.node.heldCount(kList), 1);

    // Declared in the test body, so it would be destroyed before current; the reset at the end
    // removes the window first.
    FakeKuboNode other;
    QVERIFY(other.start());
    other.route(kList, FakeKuboNode::held());
    window.client.setEndpoint(other.host(), other.port());
    // Switching the endpoint empties the list at once, before the new node answers.
    QCOMPARE(window.rows(), QStringList());
    QTRY_COMPARE(other.heldCount(kList), 1);
    other.releaseHeld(
        kList, FakeKuboNode::json(R"({"RemoteServices":[{"Service":"own","ApiEndpoint":"https://b"}]})"));
    QTRY_COMPARE(window.rows(), QStringList { u"own  (https://b)"_s });

    // The previous node's answer comes last.
    window.node.releaseHeld(kList, FakeKuboNode::json(window.listing));
    QTRY_COMPARE(window.node.heldCount(kList), 0);
    // A fixed wait, because an ignored reply changes nothing and so leaves no condition to poll.
    QTest::qWait(100);
    QCOMPARE(window.rows(), QStringList { u"own  (https://b)"_s });
    QVERIFY(!window.busy());
    current.reset(); // before the other node goes
}

// The form held the previous node's service: after a switch of node nothing of it can be tested or
// removed on the new one, which lists no service.
void TestRemoteServicesDialog::aSwitchOfNodeClearsTheForm()
{
    Window& window = makeWindow();
    window.listing = R"({"RemoteServices":[{"Service":"pinata","ApiEndpoint":"https://a"}]})";
    window.open();
    window.token()->setText(u"typing"_s);
    // Enabled because the first listing filled the nickname with "pinata".
    QVERIFY(window.button(u"removeButton"_s)->isEnabled());

    FakeKuboNode other;
    QVERIFY(other.start());
    other.route(kList, FakeKuboNode::json(R"({"RemoteServices":[]})"));
    window.client.setEndpoint(other.host(), other.port());
    // setEndpoint clears the whole form at once, the typed token included, before the new node
    // answers.
    QCOMPARE(window.nickname()->text(), QString());
    QCOMPARE(window.endpoint()->text(), QString());
    QCOMPARE(window.token()->text(), QString());
    QTRY_COMPARE(other.requestCount(kList), 1);
    QTRY_VERIFY(!window.busy());
    QCOMPARE(window.status()->text(), u"Loaded 0 remote service(s)."_s);
    QCOMPARE(window.rows(), QStringList());
    QCOMPARE(window.nickname()->text(), QString());
    // With an empty listing and a cleared nickname, neither Remove nor Test can act.
    QVERIFY(!window.button(u"removeButton"_s)->isEnabled());
    QVERIFY(!window.button(u"testButton"_s)->isEnabled());
    current.reset(); // before the other node goes
}

// QTEST_MAIN creates the application object the widgets and message boxes need; the moc include
// follows because this file defines the Q_OBJECT test class.
QTEST_MAIN(TestRemoteServicesDialog)
#include "tst_remoteservicesdialog.moc"
