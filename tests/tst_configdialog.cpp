/*
 * Drives the Kubo config dialog through ConfigDialogFixture and its fake node, and also tests the
 * free helpers isRiskyConfigKey, jsonValueToDisplayString and jsonValueToCompactString. A typical
 * test builds a fixture, loads the config with showAndLoad, clicks a button, and then checks the
 * label, the status list, the tree and the requests the fake node recorded. Modal windows are
 * answered in advance: ModalDialogDriver::answerNext handles the replace editor and
 * ConfigDialogFixture::answer handles question boxes. Each answer must be set up before the click
 * that opens the window. Settings are cleared around every test because the expanded-tree setting
 * changes how the dialog starts.
 */
#include "configdialogfixture.h"
#include "configreplaceeditor.h"
#include "configvaluetext.h"
#include "displaytext.h"
#include "testsettings.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>

namespace {

// Edits the replace editor's text and presses "Replace", or cancels when text is null.
void answerEditor(const QString& text, QString* shown = nullptr)
{
    // The callback runs when the next modal window opens. shown is written through the pointer, so
    // the caller's string must still exist at that point.
    ModalDialogDriver::answerNext([text, shown](QWidget* widget) {
        auto* editor = qobject_cast<ConfigReplaceEditor*>(widget);
        QVERIFY(editor);
        QCOMPARE(editor->windowTitle(), QStringLiteral("Replace Kubo config"));
        auto* edit = editor->findChild<QPlainTextEdit*>();
        // Read before any edit, so callers see the text the editor offered.
        if (shown)
            *shown = edit->toPlainText();
        auto* buttons = editor->findChild<QDialogButtonBox*>();
        QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("Replace"));
        // Only a null QString cancels; an empty string would be typed into the editor and
        // submitted.
        if (text.isNull()) {
            buttons->button(QDialogButtonBox::Cancel)->click();
            return;
        }
        edit->setPlainText(text);
        buttons->button(QDialogButtonBox::Ok)->click();
    });
}

} // namespace

class TestConfigDialog : public QObject
{
    Q_OBJECT

private slots:
    // useIsolatedTestSettings runs once for the run, and init clears appSettings before every test
    // so a ConfigDialog/treeExpanded value written by one test cannot change the next test's
    // starting state.
    void initTestCase() { useIsolatedTestSettings(); }
    void init() { appSettings().clear(); }
    void cleanupTestCase() { appSettings().clear(); }

    void loadsOnShowAndFillsTree();
    void treeFollowsExpandedSetting();
    void expandCollapseWithLeafFirst_data();
    void expandCollapseWithLeafFirst();
    void getKeyFillsEdits();
    void setKeyByMode_data();
    void setKeyByMode();
    void riskyKeys_data();
    void riskyKeys();
    void riskyKeyQuestion_data();
    void riskyKeyQuestion();
    void backupIsTakenOnceBeforeTheFirstChange();
    void setBeforeLoadTakesNoBackup();
    void replaceRefusals();
    void mistypedReplaceIsMendedInTheEditor();
    void refusedReplaceKeepsTheEdits();
    void replaceQuestion_data();
    void replaceQuestion();
    void unchangedReplaceSendsTheConfigAsRead();
    void failedReplaceCanBeRestored();
    void restoreQuestion_data();
    void restoreQuestion();
    void anotherNodeIsNotGivenThePreviousConfig();
    void nodeErrorsEndInTheLabel();
    void jsonValueTexts_data();
    void jsonValueTexts();
};

void TestConfigDialog::loadsOnShowAndFillsTree()
{
    ConfigDialogFixture f;
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Kubo config"));
    // Before any load the label shows a hint in the hint style, and the restore button is disabled
    // because no backup exists yet.
    QCOMPARE(f.label()->text(), QStringLiteral("Click Refresh to load config from /api/v0/config/show"));
    QCOMPARE(f.label()->styleSheet(), hintTextStyle());
    QVERIFY(!f.button("restoreBackupButton")->isEnabled());

    // Showing the dialog triggers exactly one /config/show. The statuses list the fetch and then
    // the count of the seven top-level keys in the fixture's default config.
    QVERIFY(f.showAndLoad());
    QCOMPARE(f.node.requestCount(QStringLiteral("/config/show")), 1);
    QCOMPARE(f.statuses,
        (QStringList { QStringLiteral("Fetching config…"), QStringLiteral("Config loaded (7 keys)") }));
    QCOMPARE(f.label()->text(), QStringLiteral("Loaded 7 top-level keys from /api/v0/config/show"));
    QCOMPARE(f.label()->styleSheet(), QString());

    QTreeWidget* tree = f.tree();
    QCOMPARE(tree->topLevelItemCount(), 7);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("API"));
    QTreeWidgetItem* addresses = tree->topLevelItem(1);
    // Array keys get " []" after their name, and their elements are shown as "[index]".
    QCOMPARE(addresses->child(1)->text(0), QStringLiteral("Swarm []"));
    QCOMPARE(addresses->child(1)->child(1)->text(0), QStringLiteral("[1]"));
    QCOMPARE(addresses->child(1)->child(1)->text(1), QStringLiteral("/ip6/::/tcp/4001"));
    QTreeWidgetItem* datastore = tree->topLevelItem(3);
    // Display text uses six significant digits, so 1048576 shows as 1.04858e+06 (see
    // jsonValueTexts).
    QCOMPARE(datastore->child(0)->text(1), QStringLiteral("1.04858e+06"));
    QCOMPARE(tree->topLevelItem(4)->child(0)->child(0)->text(1), QStringLiteral("true"));
    // A null value leaves the value column empty.
    QCOMPARE(tree->topLevelItem(5)->child(0)->text(1), QString()); // null
    QTreeWidgetItem* connMgr = tree->topLevelItem(6)->child(0);
    QCOMPARE(connMgr->child(0)->text(1), QStringLiteral("96"));
    QCOMPARE(connMgr->child(1)->child(0)->text(0), QStringLiteral("[0] []"));
    // With no stored setting the tree loads expanded, and the button offers to collapse it.
    QVERIFY(connMgr->isExpanded());
    QCOMPARE(f.button("expandCollapseBtn")->text(), QStringLiteral("Collapse All"));

    // A later show with a tree loads nothing again.
    f.dialog->hide();
    f.dialog->show();
    // The short wait gives a second request time to reach the fake node before it is counted.
    QTest::qWait(20);
    QCOMPARE(f.node.requestCount(QStringLiteral("/config/show")), 1);
}

void TestConfigDialog::treeFollowsExpandedSetting()
{
    // Stored before the fixture is built, because the button text is already set at construction.
    appSettings().setValue(QStringLiteral("ConfigDialog/treeExpanded"), false);
    ConfigDialogFixture f;
    QCOMPARE(f.button("expandCollapseBtn")->text(), QStringLiteral("Expand All"));
    QVERIFY(f.showAndLoad());
    QVERIFY(!f.tree()->topLevelItem(1)->isExpanded());
    QVERIFY(!f.tree()->topLevelItem(6)->child(0)->isExpanded());
    QCOMPARE(f.button("expandCollapseBtn")->text(), QStringLiteral("Expand All"));

    f.button("expandCollapseBtn")->click();
    // A grandchild is expanded too, so Expand All reaches every level and not only the top.
    QVERIFY(f.tree()->topLevelItem(6)->child(0)->child(1)->isExpanded());
    QCOMPARE(f.button("expandCollapseBtn")->text(), QStringLiteral("Collapse All"));
    QCOMPARE(f.statuses.last(), QStringLiteral("Expanded config tree"));
    QCOMPARE(appSettings().value(QStringLiteral("ConfigDialog/treeExpanded")).toBool(), true);

    f.button("expandCollapseBtn")->click();
    QVERIFY(!f.tree()->topLevelItem(1)->isExpanded());
    QCOMPARE(f.statuses.last(), QStringLiteral("Collapsed config tree"));
    QCOMPARE(appSettings().value(QStringLiteral("ConfigDialog/treeExpanded")).toBool(), false);
}

void TestConfigDialog::expandCollapseWithLeafFirst_data()
{
    QTest::addColumn<QByteArray>("config");
    // In each row the first top-level key has no children; "no branches" also gives B no
    // grandchild.
    QTest::newRow("scalar first") << QByteArray(R"({"A": 1, "B": {"C": {"D": 2}}})");
    QTest::newRow("empty object first") << QByteArray(R"({"A": {}, "B": {"C": {"D": 2}}})");
    QTest::newRow("no branches") << QByteArray(R"({"A": 1, "B": []})");
}

// The button does what its text says, also when the first key has no children.
void TestConfigDialog::expandCollapseWithLeafFirst()
{
    QFETCH(QByteArray, config);
    ConfigDialogFixture f;
    f.config = QJsonDocument::fromJson(config).object();
    QVERIFY(f.showAndLoad());
    QPushButton* button = f.button("expandCollapseBtn");
    // This is the object C under B. In the "no branches" row B is an empty array, so this is null
    // and only the button, status and setting are checked.
    QTreeWidgetItem* branch = f.tree()->topLevelItem(1)->child(0);

    // The loop starts expanded, so the clicks collapse, expand and collapse. Each pass checks the
    // text before the click, then the text, status and stored setting after it.
    for (const bool expanded : { false, true, false }) {
        QCOMPARE(button->text(), expanded ? QStringLiteral("Expand All") : QStringLiteral("Collapse All"));
        button->click();
        QCOMPARE(button->text(), expanded ? QStringLiteral("Collapse All") : QStringLiteral("Expand All"));
        QCOMPARE(f.statuses.last(),
            expanded ? QStringLiteral("Expanded config tree") : QStringLiteral("Collapsed config tree"));
        QCOMPARE(appSettings().value(QStringLiteral("ConfigDialog/treeExpanded")).toBool(), expanded);
        if (branch)
            QCOMPARE(branch->isExpanded(), expanded);
    }
}

void TestConfigDialog::getKeyFillsEdits()
{
    ConfigDialogFixture f;
    QVERIFY(f.showAndLoad());
    // The key is typed with blanks around it and the value edit holds stale text; both must be
    // replaced.
    f.setKey(QStringLiteral("  Datastore.BloomFilterSize "), QStringLiteral("old"), QStringLiteral("JSON"));
    f.button("getButton")->click();
    QVERIFY(f.waitIdle());
    // The key is trimmed before it goes into the request's arg.
    QCOMPARE(f.node.requests(QStringLiteral("/config")).last().query,
        (QList<QPair<QString, QString>> {
            { QStringLiteral("arg"), QStringLiteral("Datastore.BloomFilterSize") } }));
    QCOMPARE(f.child<QLineEdit>("keyEdit")->text(), QStringLiteral("Datastore.BloomFilterSize"));
    // Every digit survives, so writing the value back does not change it.
    QCOMPARE(f.child<QLineEdit>("valueEdit")->text(), QStringLiteral("1048576"));
    QCOMPARE(f.label()->text(), QStringLiteral("Loaded key 'Datastore.BloomFilterSize'"));
    // Getting a key leaves the chosen mode as it was.
    QCOMPARE(f.child<QComboBox>("modeCombo")->currentText(), QStringLiteral("JSON"));

    f.setKey(QStringLiteral("Addresses.Swarm"), QString(), QStringLiteral("String"));
    f.button("getButton")->click();
    QVERIFY(f.waitIdle());
    // In String mode an array is shown as compact JSON.
    QCOMPARE(f.child<QLineEdit>("valueEdit")->text(),
        QStringLiteral("[\"/ip4/0.0.0.0/tcp/4001\",\"/ip6/::/tcp/4001\"]"));

    // A key of blanks only is refused locally; the count checks that no /config request was sent.
    f.setKey(QStringLiteral("   "), QString(), QStringLiteral("String"));
    const int before = f.node.requestCount(QStringLiteral("/config"));
    f.button("getButton")->click();
    QCOMPARE(f.label()->text(), QStringLiteral("Config key is required."));
    QCOMPARE(f.node.requestCount(QStringLiteral("/config")), before);
}

void TestConfigDialog::setKeyByMode_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("typed");
    // error is the label text expected when the set is refused. sent is the value expected as the
    // second arg, and flag names the query flag ("bool" or "json") expected to be "true", or
    // nothing in String mode.
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("flag");

    const QString key = QStringLiteral("Gateway.Value");
    // Bool mode trims blanks and ignores letter case, and sends lowercase true or false.
    QTest::newRow("bool TRUE with blanks") << key << "Bool"
                                           << "  TRUE " << QString() << "true"
                                           << "bool";
    QTest::newRow("bool False") << key << "Bool"
                                << "False" << QString() << "false"
                                << "bool";
    QTest::newRow("bool yes") << key << "Bool"
                              << "yes"
                              << "Bool mode accepts only true or false." << QString() << QString();
    QTest::newRow("json empty array") << key << "JSON"
                                      << "[]" << QString() << "[]"
                                      << "json";
    QTest::newRow("json quoted string") << key << "JSON"
                                        << " \"a b\" " << QString() << "\"a b\""
                                        << "json";
    QTest::newRow("json seven digits") << key << "JSON"
                                       << "1234567" << QString() << "1234567"
                                       << "json";
    // JSON mode parses the text and sends it compact, with object keys in sorted order: "a" before
    // "b".
    QTest::newRow("json object made compact")
        << key << "JSON"
        << "{ \"b\" : [1, 2],\n \"a\": null }" << QString() << "{\"a\":null,\"b\":[1,2]}"
        << "json";
    QTest::newRow("json false") << key << "JSON"
                                << "false" << QString() << "false"
                                << "json";
    QTest::newRow("json bare word") << key << "JSON"
                                    << "hello"
                                    << "JSON mode requires a valid JSON value." << QString() << QString();
    // These three texts would form valid JSON only with other text around them, so each must be
    // refused as a single value.
    QTest::newRow("json value with extra members")
        << key << "JSON"
        << "1, \"w\": 2"
        << "JSON mode requires a valid JSON value." << QString() << QString();
    QTest::newRow("json two values") << key << "JSON"
                                     << "1, 2"
                                     << "JSON mode requires a valid JSON value." << QString() << QString();
    QTest::newRow("json trailing comma")
        << key << "JSON"
        << "[1],"
        << "JSON mode requires a valid JSON value." << QString() << QString();
    // String mode sends blanks and JSON-looking text unchanged, yet a value of blanks only is
    // still refused.
    QTest::newRow("string keeps blanks") << key << "String"
                                         << " a b " << QString() << " a b " << QString();
    QTest::newRow("string of json text") << key << "String"
                                         << "[1,2]" << QString() << "[1,2]" << QString();
    QTest::newRow("string blanks only") << key << "String"
                                        << "   "
                                        << "Config value is required." << QString() << QString();
    QTest::newRow("bool blanks only") << key << "Bool"
                                      << " \t"
                                      << "Config value is required." << QString() << QString();
    QTest::newRow("json blanks only") << key << "JSON"
                                      << "  "
                                      << "Config value is required." << QString() << QString();
    // A blank key is refused with the key error even though the value is valid.
    QTest::newRow("blank key") << "   "
                               << "Bool"
                               << "true"
                               << "Config key is required." << QString() << QString();
}

void TestConfigDialog::setKeyByMode()
{
    QFETCH(QString, key);
    QFETCH(QString, mode);
    QFETCH(QString, typed);
    QFETCH(QString, error);
    QFETCH(QString, sent);
    QFETCH(QString, flag);

    ConfigDialogFixture f;
    QVERIFY(f.showAndLoad());
    f.statuses.clear();
    f.setKey(key, typed, mode);
    f.button("setButton")->click();

    // On refusal the label shows the error in error style, exactly one "Config error:" status is
    // added, and no request or backup follows.
    if (!error.isEmpty()) {
        QCOMPARE(f.label()->text(), error);
        QCOMPARE(f.label()->styleSheet(), errorTextStyle());
        QCOMPARE(f.statuses, QStringList { QStringLiteral("Config error: %1").arg(error) });
        // The wait gives a wrongly sent request time to arrive before the count is taken.
        QTest::qWait(20);
        QCOMPARE(f.setRequests().size(), 0);
        QVERIFY(!f.button("restoreBackupButton")->isEnabled());
        return;
    }

    QVERIFY(f.waitIdle());
    QCOMPARE(f.setRequests().size(), 1);
    const FakeKuboNode::Request request = f.setRequests().first();
    // The first arg is the trimmed key and the second is the value text.
    QCOMPARE(request.queryValues(QStringLiteral("arg")), (QStringList { key.trimmed(), sent }));
    QCOMPARE(request.queryValue(QStringLiteral("bool")),
        flag == QLatin1String("bool") ? QStringLiteral("true") : QString());
    QCOMPARE(request.queryValue(QStringLiteral("json")),
        flag == QLatin1String("json") ? QStringLiteral("true") : QString());

    // The write is followed by a reload of the whole config.
    QCOMPARE(f.node.requestCount(QStringLiteral("/config/show")), 2);
    // The reload counts eight keys: Gateway, absent from the default seven, was added by the
    // write.
    QCOMPARE(f.statuses,
        (QStringList { QStringLiteral("Fetching config…"), QStringLiteral("Config loaded (8 keys)") }));
    // The config loaded before the write was kept as a backup, which enables restore.
    QVERIFY(f.button("restoreBackupButton")->isEnabled());
}

void TestConfigDialog::riskyKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("risky");
    QTest::newRow("Addresses.API") << "Addresses.API" << true;
    // Matching ignores blanks and letter case and covers a listed key and any dotted path below
    // it, but not longer names that only share its start (APIx, SwarmKey, Datastore2). Addresses
    // itself is not listed, only some of its children.
    QTest::newRow("lower case with blanks") << "  addresses.api " << true;
    QTest::newRow("below Addresses.API") << "Addresses.API.Extra" << true;
    QTest::newRow("Addresses.APIx") << "Addresses.APIx" << false;
    QTest::newRow("Addresses alone") << "Addresses" << false;
    QTest::newRow("Addresses.Gateway") << "ADDRESSES.GATEWAY" << true;
    QTest::newRow("Addresses.Swarm") << "Addresses.Swarm" << false;
    QTest::newRow("Bootstrap") << "Bootstrap" << true;
    QTest::newRow("Swarm") << "Swarm" << true;
    QTest::newRow("Swarm.ConnMgr.HighWater") << "Swarm.ConnMgr.HighWater" << true;
    QTest::newRow("SwarmKey") << "SwarmKey" << false;
    QTest::newRow("Identity.PeerID") << "Identity.PeerID" << true;
    QTest::newRow("Datastore") << "Datastore" << true;
    QTest::newRow("Datastore2") << "Datastore2" << false;
    QTest::newRow("Gateway") << "Gateway" << false;
    QTest::newRow("empty") << "" << false;
}

void TestConfigDialog::riskyKeys()
{
    QFETCH(QString, key);
    QFETCH(bool, risky);
    QCOMPARE(isRiskyConfigKey(key), risky);
}

void TestConfigDialog::riskyKeyQuestion_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
}

void TestConfigDialog::riskyKeyQuestion()
{
    QFETCH(bool, yes);
    ConfigDialogFixture f;
    QVERIFY(f.showAndLoad());
    f.setKey(QStringLiteral(" Addresses.API "), QStringLiteral("/ip4/127.0.0.1/tcp/5002"),
        QStringLiteral("String"));
    const QString labelBefore = f.label()->text();

    // Question records the title, text, icon and default button of the next message box, and
    // whether it was shown at all.
    Question question;
    ConfigDialogFixture::answer(yes ? QMessageBox::Yes : QMessageBox::No, &question);
    f.button("setButton")->click();
    QVERIFY(question.asked);
    QCOMPARE(question.title, QStringLiteral("Potentially risky key"));
    QCOMPARE(question.text,
        QStringLiteral("You are changing 'Addresses.API'.\n\nThis may break RPC connectivity or "
                       "networking.\nProceed?"));
    QVERIFY(question.noIsDefault);
    QCOMPARE(question.icon, QMessageBox::Warning);

    // Answering No sends nothing, leaves the label untouched and takes no backup.
    if (!yes) {
        QTest::qWait(20);
        QCOMPARE(f.setRequests().size(), 0);
        QCOMPARE(f.label()->text(), labelBefore);
        QVERIFY(!f.button("restoreBackupButton")->isEnabled());
        return;
    }
    QVERIFY(f.waitIdle());
    QCOMPARE(f.setRequests().size(), 1);
    // The fake node applied the set to f.config, which shows the trimmed key reached it.
    QCOMPARE(f.config.value(QLatin1String("Addresses")).toObject().value(QLatin1String("API")).toString(),
        QStringLiteral("/ip4/127.0.0.1/tcp/5002"));
    QVERIFY(f.button("restoreBackupButton")->isEnabled());
}

void TestConfigDialog::backupIsTakenOnceBeforeTheFirstChange()
{
    ConfigDialogFixture f;
    QVERIFY(f.showAndLoad());
    // Copied after the load and before either write, so it is the state the backup must hold.
    const QJsonObject original = f.config;

    f.setKey(QStringLiteral("Gateway.First"), QStringLiteral("one"), QStringLiteral("String"));
    f.button("setButton")->click();
    QVERIFY(f.waitIdle());
    f.setKey(QStringLiteral("Gateway.Second"), QStringLiteral("two"), QStringLiteral("String"));
    f.button("setButton")->click();
    QVERIFY(f.waitIdle());
    QVERIFY(f.config.contains(QLatin1String("Gateway")));

    // Restoring brings back the config from before the first write, and can be done twice.
    for (int round = 0; round < 2; ++round) {
        Question question;
        ConfigDialogFixture::answer(QMessageBox::Yes, &question);
        f.button("restoreBackupButton")->click();
        QVERIFY(f.waitIdle() && question.asked);
        // Both restores give the pre-first-write config, so the second write did not replace the
        // backup.
        QCOMPARE(f.config, original);
        // Changes the node's config again so the second restore has something to undo.
        f.config.insert(QStringLiteral("Gateway"), QJsonObject());
    }
    // Each restore is sent as one /config/replace.
    QCOMPARE(f.node.requestCount(QStringLiteral("/config/replace")), 2);
}

void TestConfigDialog::setBeforeLoadTakesNoBackup()
{
    ConfigDialogFixture f;
    // Not shown, so nothing is loaded.
    f.setKey(QStringLiteral("Gateway.X"), QStringLiteral("1"), QStringLiteral("JSON"));
    f.button("setButton")->click();
    QVERIFY(f.waitIdle());
    QCOMPARE(f.setRequests().size(), 1);
    QVERIFY(!f.button("restoreBackupButton")->isEnabled());

    f.button("restoreBackupButton")->click(); // disabled: nothing happens
    // Calling the slot directly gets past the disabled button and checks the slot's own guard.
    QVERIFY(QMetaObject::invokeMethod(f.dialog, "onRestoreBackupClicked"));
    QCOMPARE(f.label()->text(), QStringLiteral("No backup is available."));
    QCOMPARE(f.node.requestCount(QStringLiteral("/config/replace")), 0);
}

void TestConfigDialog::replaceRefusals()
{
    ConfigDialogFixture f;
    // Replace needs a loaded config; before one, the refusal appears both in the label and as a
    // status.
    f.button("replaceButton")->click();
    QCOMPARE(f.label()->text(), QStringLiteral("Load config first before replacing."));
    QCOMPARE(f.statuses.last(), QStringLiteral("Config error: Load config first before replacing."));

    QVERIFY(f.showAndLoad());
    // Cancelled: nothing at all.
    QString shown;
    answerEditor(QString(), &shown);
    f.button("replaceButton")->click();
    // The editor opens with the loaded config as indented JSON that parses back to the same
    // object.
    QCOMPARE(QJsonDocument::fromJson(shown.toUtf8()).object(), f.config);
    QVERIFY(shown.contains(QLatin1Char('\n'))); // indented

    // Not an object, or not JSON: the editor stays open with the text and says why, until cancelled.
    ModalDialogDriver::answerNext([](QWidget* editor) {
        auto* edit = editor->findChild<QPlainTextEdit*>();
        auto* buttons = editor->findChild<QDialogButtonBox*>();
        auto* error = editor->findChild<QLabel*>(QStringLiteral("errorLabel"));
        QVERIFY(error);
        QVERIFY(error->isHidden());
        // A non-object, cut-off JSON and an empty text each keep the editor open with the text in
        // place, and show the reason in errorLabel.
        for (const QString& text :
            { QStringLiteral("[1, 2]"), QStringLiteral("{\"API\": "), QStringLiteral("") }) {
            edit->setPlainText(text);
            buttons->button(QDialogButtonBox::Ok)->click();
            QVERIFY2(editor->isVisible(), qPrintable(text));
            QCOMPARE(edit->toPlainText(), text);
            QVERIFY(!error->isHidden());
            QCOMPARE(error->text(), QStringLiteral("Config replace requires valid JSON object."));
        }
        buttons->button(QDialogButtonBox::Cancel)->click();
    });
    const QString labelBefore = f.label()->text();
    f.button("replaceButton")->click();
    QTest::qWait(20);
    QCOMPARE(f.label()->text(), labelBefore);
    QCOMPARE(f.node.requestCount(QStringLiteral("/config/replace")), 0);
    QVERIFY(!f.button("restoreBackupButton")->isEnabled());
}

// A typing mistake costs no edits: the text is mended in the editor and then goes up as typed.
void TestConfigDialog::mistypedReplaceIsMendedInTheEditor()
{
    ConfigDialogFixture f;
    QVERIFY(f.showAndLoad());
    const QString mistyped
        = QStringLiteral("{\"Addresses\": {\"API\": \"/ip4/127.0.0.1/tcp/5001\"},\n \"New\": 1,}");
    const QString mended
        = QStringLiteral("{\"Addresses\": {\"API\": \"/ip4/127.0.0.1/tcp/5001\"},\n \"New\": 1}");
    Question question;
    ModalDialogDriver::answerNext([&](QWidget* editor) {
        auto* edit = editor->findChild<QPlainTextEdit*>();
        auto* replace = editor->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        edit->setPlainText(mistyped);
        replace->click();
        // The trailing comma is invalid JSON, so the editor stays open and keeps the text.
        QVERIFY(editor->isVisible());
        QCOMPARE(edit->toPlainText(), mistyped);
        // Only valid text goes on to the question.
        QVERIFY(!question.asked);
        // The answer is installed only after checking no question came, so only the mended
        // submission can use it.
        ConfigDialogFixture::answer(QMessageBox::Yes, &question);
        edit->setPlainText(mended);
        replace->click();
    });
    f.button("replaceButton")->click();
    QVERIFY(f.waitIdle());
    QVERIFY(question.asked);
    // The body is the typed text, not a reserialised copy of the parsed object.
    QCOMPARE(f.node.requests(QStringLiteral("/config/replace")).first().parts.value(0).body, mended.toUtf8());
    QCOMPARE(f.config.value(QLatin1String("New")).toInt(), 1);
}

// What the node refused comes back in the editor once, with the node's reason.
void TestConfigDialog::refusedReplaceKeepsTheEdits()
{
    ConfigDialogFixture f;
    QVERIFY(f.showAndLoad());
    const QJsonObject original = f.config;
    // The fake node now refuses /config/replace.
    f.refuseReplace = true;
    const QString edited = QStringLiteral("{\"Edited\": true}");
    Question question;
    ModalDialogDriver::answerNext([&](QWidget* editor) {
        ConfigDialogFixture::answer(QMessageBox::Yes, &question);
        editor->findChild<QPlainTextEdit*>()->setPlainText(edited);
        editor->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    f.button("replaceButton")->click();
    QVERIFY(f.waitIdle());
    QVERIFY(question.asked);
    // This refusal text is expected to come back later in the editor's errorLabel.
    const QString refusal = f.label()->text();
    QVERIFY2(refusal.startsWith(QLatin1String("Failed to replace config: ")), qPrintable(refusal));

    QString shown;
    QString reason;
    ModalDialogDriver::answerNext([&](QWidget* editor) {
        shown = editor->findChild<QPlainTextEdit*>()->toPlainText();
        auto* error = editor->findChild<QLabel*>(QStringLiteral("errorLabel"));
        reason = error && !error->isHidden() ? error->text() : QString();
        editor->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    // The next editor opens with the refused text and the node's reason, and this time it is
    // cancelled.
    f.button("replaceButton")->click();
    QCOMPARE(shown, edited);
    QCOMPARE(reason, refusal);

    // Cancelled: the next editor starts again from the node's config.
    answerEditor(QString(), &shown);
    f.button("replaceButton")->click();
    QCOMPARE(QJsonDocument::fromJson(shown.toUtf8()).object(), original);

    // A refused restore (of the backup taken before the first attempt) leaves no text to offer.
    Question restore;
    // The restore is also a replace, so the fake node refuses it too, yet its text is not offered
    // to the editor.
    ConfigDialogFixture::answer(QMessageBox::Yes, &restore);
    f.button("restoreBackupButton")->click();
    QVERIFY(f.waitIdle() && restore.asked);
    answerEditor(QString(), &shown);
    f.button("replaceButton")->click();
    QCOMPARE(QJsonDocument::fromJson(shown.toUtf8()).object(), original);
}

void TestConfigDialog::replaceQuestion_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
}

void TestConfigDialog::replaceQuestion()
{
    QFETCH(bool, yes);
    ConfigDialogFixture f;
    QVERIFY(f.showAndLoad());
    f.statuses.clear();

    // Leading blanks, a trailing newline and a no-break space test that the body is sent byte for
    // byte.
    const QString text = QStringLiteral(
        "  {\"Addresses\": {\"API\": \"/ip4/127.0.0.1/tcp/5001\"},\n \"New\": \"a\u00a0b\"}\n");
    Question question;
    ModalDialogDriver::answerNext([&](QWidget* editor) {
        ConfigDialogFixture::answer(yes ? QMessageBox::Yes : QMessageBox::No, &question);
        editor->findChild<QPlainTextEdit*>()->setPlainText(text);
        editor->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    f.button("replaceButton")->click();
    QVERIFY(question.asked);
    QCOMPARE(question.title, QStringLiteral("Replace full config"));
    QCOMPARE(question.text, QStringLiteral("This will replace the entire Kubo config.\n\nContinue?"));
    QVERIFY(question.noIsDefault);
    QCOMPARE(question.icon, QMessageBox::Warning);

    if (!yes) {
        QTest::qWait(20);
        QCOMPARE(f.node.requestCount(QStringLiteral("/config/replace")), 0);
        QVERIFY(!f.button("restoreBackupButton")->isEnabled());
        return;
    }
    QVERIFY(f.waitIdle());
    // The text goes up exactly as typed.
    QCOMPARE(f.node.requests(QStringLiteral("/config/replace")).first().parts.value(0).body, text.toUtf8());
    // The reload after the replace shows the two keys of the new text.
    QCOMPARE(f.tree()->topLevelItemCount(), 2);
    QCOMPARE(f.statuses,
        (QStringList { QStringLiteral("Fetching config…"), QStringLiteral("Config loaded (2 keys)") }));
    QVERIFY(f.button("restoreBackupButton")->isEnabled());
}

void TestConfigDialog::unchangedReplaceSendsTheConfigAsRead()
{
    ConfigDialogFixture f;
    // Characters a text editor is apt to change: a no-break space, line and paragraph separators,
    // the editor's own block markers, a carriage return.
    f.config.insert(QStringLiteral("Text"),
        QJsonObject { { QStringLiteral("Nbsp\u00a0key"), QStringLiteral("a\u00a0b") },
            { QStringLiteral("Breaks"), QStringLiteral("l\u2028p\u2029f\ufdd0\ufdd1r\r\n\tend") } });
    QVERIFY(f.showAndLoad());
    const QJsonObject read = f.config;

    Question question;
    ModalDialogDriver::answerNext([&](QWidget* editor) {
        ConfigDialogFixture::answer(QMessageBox::Yes, &question);
        // Ok is pressed without editing. The body must still parse to the object read, so the
        // editor's round trip must not alter any of the characters above.
        editor->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    f.button("replaceButton")->click();
    QVERIFY(f.waitIdle());
    QVERIFY(question.asked);
    const QByteArray sent = f.node.requests(QStringLiteral("/config/replace")).first().parts.value(0).body;
    QCOMPARE(QJsonDocument::fromJson(sent).object(), read);
}

void TestConfigDialog::failedReplaceCanBeRestored()
{
    ConfigDialogFixture f;
    QVERIFY(f.showAndLoad());
    const QJsonObject original = f.config;
    f.refuseReplace = true;

    Question question;
    ModalDialogDriver::answerNext([&](QWidget* editor) {
        ConfigDialogFixture::answer(QMessageBox::Yes, &question);
        editor->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("{\"Broken\": true}"));
        editor->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    f.button("replaceButton")->click();
    QVERIFY(f.waitIdle());
    // The label starts with the fake node's refusal reason and is shown in error style.
    QVERIFY2(f.label()->text().startsWith(
                 QLatin1String("Failed to replace config: failed to decode config")),
        qPrintable(f.label()->text()));
    QCOMPARE(f.label()->styleSheet(), errorTextStyle());
    QCOMPARE(f.statuses.last(), QStringLiteral("Config error: %1").arg(f.label()->text()));
    // The tree and the loaded config stay as they were.
    QCOMPARE(f.tree()->topLevelItemCount(), 7);

    // The backup was taken before the attempt, so it can be restored.
    QVERIFY(f.button("restoreBackupButton")->isEnabled());
    f.refuseReplace = false;
    // The node's config is altered independently, so a successful restore must really send the
    // backup.
    f.config = QJsonObject { { QStringLiteral("Damaged"), true } };
    Question restore;
    ConfigDialogFixture::answer(QMessageBox::Yes, &restore);
    f.button("restoreBackupButton")->click();
    QVERIFY(f.waitIdle());
    QCOMPARE(f.config, original);
}

void TestConfigDialog::restoreQuestion_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
}

void TestConfigDialog::restoreQuestion()
{
    QFETCH(bool, yes);
    ConfigDialogFixture f;
    QVERIFY(f.showAndLoad());
    const QJsonObject original = f.config;
    f.setKey(QStringLiteral("Gateway.X"), QStringLiteral("x"), QStringLiteral("String"));
    f.button("setButton")->click();
    QVERIFY(f.waitIdle());

    Question question;
    ConfigDialogFixture::answer(yes ? QMessageBox::Yes : QMessageBox::No, &question);
    f.button("restoreBackupButton")->click();
    QCOMPARE(question.title, QStringLiteral("Restore backup"));
    QCOMPARE(question.text, QStringLiteral("Restore the previously backed-up config snapshot?"));
    QVERIFY(question.noIsDefault);
    QCOMPARE(question.icon, QMessageBox::Warning);
    QVERIFY(f.waitIdle());
    // With No nothing is sent and the config stays as the write left it.
    QCOMPARE(f.node.requestCount(QStringLiteral("/config/replace")), yes ? 1 : 0);
    QCOMPARE(f.config == original, yes);
    if (yes) {
        const QByteArray sent
            = f.node.requests(QStringLiteral("/config/replace")).first().parts.value(0).body;
        // The backup is sent as indented JSON of the config from before the write.
        QCOMPARE(sent, QJsonDocument(original).toJson(QJsonDocument::Indented));
    }
}

// Once the settings name another node, the window shows that node's config, and nothing read from
// the previous one (its config, its backup, an answer still on its way) can be written to it.
void TestConfigDialog::anotherNodeIsNotGivenThePreviousConfig()
{
    ConfigDialogFixture f;
    QVERIFY(f.showAndLoad());
    f.setKey(QStringLiteral("Gateway.X"), QStringLiteral("x"), QStringLiteral("String"));
    f.button("setButton")->click();
    QVERIFY(f.waitIdle());
    QVERIFY(f.button("restoreBackupButton")->isEnabled());
    // held() keeps the next /config/show answer back until releaseHeld.
    f.node.route(QStringLiteral("/config/show"), FakeKuboNode::held());
    f.button("refreshButton")->click();
    // Waits until the refresh request is actually held before switching the endpoint.
    QTRY_COMPARE(f.node.heldCount(QStringLiteral("/config/show")), 1);

    QJsonObject otherConfig { { QStringLiteral("Datastore"),
        QJsonObject { { QStringLiteral("StorageMax"), QStringLiteral("1GB") } } } };
    FakeKuboNode other;
    QVERIFY(other.start());
    other.route(QStringLiteral("/config/show"), [&otherConfig](const FakeKuboNode::Request&) {
        return FakeKuboNode::json(QJsonDocument(otherConfig).toJson());
    });
    other.route(QStringLiteral("/config/replace"), [&otherConfig](const FakeKuboNode::Request& request) {
        otherConfig = QJsonDocument::fromJson(request.parts.value(0).body).object();
        return FakeKuboNode::json("");
    });
    // Switching the endpoint drops the backup at once and loads the other node's single-key
    // config.
    f.client.setEndpoint(other.host(), other.port());
    QVERIFY(!f.button("restoreBackupButton")->isEnabled());
    QVERIFY(f.waitIdle());
    QCOMPARE(f.tree()->topLevelItemCount(), 1);
    // The previous node's answer comes last.
    f.node.releaseHeld(QStringLiteral("/config/show"), FakeKuboNode::json(QJsonDocument(f.config).toJson()));
    QTRY_COMPARE(f.node.heldCount(QStringLiteral("/config/show")), 0);
    // The wait gives the late answer time to reach the dialog; the tree must still show the other
    // node.
    QTest::qWait(100);
    QCOMPARE(f.tree()->topLevelItemCount(), 1);
    QCOMPARE(f.tree()->topLevelItem(0)->text(0), QStringLiteral("Datastore"));

    // The backup from the first node is gone, so the slot refuses even when called directly.
    QVERIFY(QMetaObject::invokeMethod(f.dialog, "onRestoreBackupClicked"));
    QCOMPARE(f.label()->text(), QStringLiteral("No backup is available."));
    QString shown;
    answerEditor(QString(), &shown);
    f.button("replaceButton")->click();
    // The editor offers the other node's config, not the first node's late answer.
    QCOMPARE(QJsonDocument::fromJson(shown.toUtf8()).object(), otherConfig);
    QCOMPARE(other.requestCount(QStringLiteral("/config/replace")), 0);
    delete f.dialog; // before the other node goes
    f.dialog = nullptr;
}

void TestConfigDialog::nodeErrorsEndInTheLabel()
{
    ConfigDialogFixture f;
    QVERIFY(f.showAndLoad());
    // The body is valid JSON but not an object, so the load fails.
    f.node.route(QStringLiteral("/config/show"), FakeKuboNode::json("[\"not an object\"]"));
    f.statuses.clear();
    f.button("refreshButton")->click();
    QVERIFY(f.waitIdle());
    QVERIFY(f.label()->text().startsWith(QLatin1String("Invalid config JSON: ")));
    QCOMPARE(f.statuses.last(), QStringLiteral("Config error: %1").arg(f.label()->text()));
    // A failed load keeps the previous tree.
    QCOMPARE(f.tree()->topLevelItemCount(), 7);

    // The /config route now answers with a node error and an HTTP 400 status, so the set fails.
    f.node.route(QStringLiteral("/config"), FakeKuboNode::kuboError(QStringLiteral("bad value"), 1, 400));
    f.setKey(QStringLiteral("Gateway.X"), QStringLiteral("x"), QStringLiteral("String"));
    f.button("setButton")->click();
    QVERIFY(f.waitIdle());
    QVERIFY(f.label()->text().startsWith(QLatin1String("Failed to set config key: ")));
    QCOMPARE(f.label()->styleSheet(), errorTextStyle());
}

void TestConfigDialog::jsonValueTexts_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("compact");
    // Display text leaves null, undefined, arrays and objects empty and shows numbers with six
    // significant digits. Compact text keeps every digit, writes null as "null" and gives
    // undefined an empty string.
    QTest::newRow("true") << QJsonValue(true) << "true"
                          << "true";
    QTest::newRow("96") << QJsonValue(96) << "96"
                        << "96";
    QTest::newRow("seven digits") << QJsonValue(1234567) << "1.23457e+06"
                                  << "1234567";
    QTest::newRow("fraction") << QJsonValue(0.5) << "0.5"
                              << "0.5";
    QTest::newRow("string") << QJsonValue(QStringLiteral("10GB")) << "10GB"
                            << "10GB";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << ""
                          << "null";
    QTest::newRow("undefined") << QJsonValue(QJsonValue::Undefined) << ""
                               << "";
    QTest::newRow("array") << QJsonValue(QJsonArray { 1, QStringLiteral("a") }) << ""
                           << "[1,\"a\"]";
    QTest::newRow("object") << QJsonValue(QJsonObject { { QStringLiteral("b"), false } }) << ""
                            << "{\"b\":false}";
}

void TestConfigDialog::jsonValueTexts()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, display);
    QFETCH(QString, compact);
    QCOMPARE(jsonValueToDisplayString(value), display);
    QCOMPARE(jsonValueToCompactString(value), compact);
}

QTEST_MAIN(TestConfigDialog)
#include "tst_configdialog.moc"
